/*
 * Socket waits for the peers, each bounded by a deadline on the steady clock. One poll loop does
 * the waiting; the accept and the send go through it first, so they touch the socket only once
 * poll has reported it.
 */
#include "peers/PeerSocket.h"

#include <poll.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>

namespace peers {
namespace {

// poll for events within timeoutMs of the steady clock, again after a signal.
int PollWithin(int fd, short events, int timeoutMs) {
    // The end is fixed once, so a signal doesn't start the wait afresh: with 100 ms and a signal
    // after 30, the next poll gets about 70.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    pollfd p{fd, events, 0};
    while (true) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
        // Held at 0 once the end has passed, because poll takes a negative timeout as waiting
        // forever.
        const int rc = ::poll(&p, 1, left.count() > 0 ? static_cast<int>(left.count()) : 0);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

}  // namespace

int WaitReadable(int fd, int timeoutMs, std::string* error) {
    const int rc = PollWithin(fd, POLLIN, timeoutMs);
    if (rc < 0 && error) *error = platform::ErrnoText(errno);
    return rc < 0 ? -1 : (rc == 0 ? 0 : 1);
}

platform::UniqueFd AcceptWithin(int listenFd, int timeoutMs) {
    if (PollWithin(listenFd, POLLIN, timeoutMs) <= 0) return platform::UniqueFd();
    return platform::UniqueFd(::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC));
}

bool SendAll(int fd, const void* data, std::size_t length, int timeoutMs, std::string* error) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        const int rc = PollWithin(fd, POLLOUT, timeoutMs);
        if (rc <= 0) {
            if (error) *error = platform::ErrnoText(rc == 0 ? ETIMEDOUT : errno);
            return false;
        }
        // Room for some bytes need not be room for all. MSG_DONTWAIT sends what fits instead of
        // blocking past the timeout, and the loop waits again for the rest.
        const ssize_t sent = ::send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            if (error) *error = platform::ErrnoText(errno);
            return false;
        }
        p += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace peers
