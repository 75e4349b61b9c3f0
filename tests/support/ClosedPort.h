#pragma once
// A loopback port nobody listens on: the system picks a free one and it is given back at once.
// A connection to it is refused; a server peer that cannot print its port starts on it.
#include <string>

#include "platform/Socket.h"

namespace testsupport {

// 0 when the system had no port to give.
inline unsigned short ClosedPort() {
    unsigned short port = 0;
    std::string error;
    platform::UniqueFd listener = platform::ListenTcp("127.0.0.1", 0, &port, &error);
    return listener ? port : 0;  // closed again as the listener goes
}

}  // namespace testsupport
