#pragma once
// The loopback peers' own socket waits. They run on the system's clock, never through
// platform::Clock: a test may fake that seam for the client under test, and delete its fake
// clock, while a peer thread is still waiting.
#include <cstddef>
#include <string>

#include "platform/Socket.h"

namespace peers {

// 1 when fd is readable (data or end of stream) within timeoutMs, 0 on time-out, -1 on failure
// (errno's text in *error, which may be null).
int WaitReadable(int fd, int timeoutMs, std::string* error);

// One connection accepted within timeoutMs; an invalid fd on time-out or failure.
platform::UniqueFd AcceptWithin(int listenFd, int timeoutMs);

// Sends every byte (MSG_NOSIGNAL), waiting at most timeoutMs for room each time; false, with
// the reason in *error (which may be null), when that wait ends or the send fails.
bool SendAll(int fd, const void* data, std::size_t length, int timeoutMs, std::string* error);

}  // namespace peers
