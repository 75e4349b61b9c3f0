/*
 * Provides TCP over IPv4 with time limits built on poll. Connecting resolves the host, creates a
 * socket, lets the caller prepare it and then waits for the handshake; the other functions work on
 * plain descriptors. PollOne is the common wait, used directly for connecting, sending and
 * WaitReadable, and through the latter for accepting. New sockets are held in a UniqueFd, so an
 * early return closes one that is half set up.
 */
#include "platform/Socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <string.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/Clock.h"

namespace platform {

// The old descriptor is closed first, so fd must not be the one already held. A negative fd leaves
// the object empty.
void UniqueFd::Reset(int fd) {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = fd;
}

std::string ErrnoText(int err) {
    char buf[256];
    // The GNU strerror_r returns the text it chose, which may not be buf.
    const char* text = strerror_r(err, buf, sizeof buf);
    return text ? text : "unknown error";
}

// Needs four parts and nothing after them: "1.2.3" and "1.2.3.4.5" are refused. Parts are decimal
// even with leading zeros, so "010" is 10. out may be null when just the form is to be checked.
bool ParseDottedIpv4(const std::string& text, in_addr* out) {
    unsigned parts[4];
    int count = 0;
    std::size_t i = 0;
    while (count < 4) {
        if (i >= text.size() || text[i] < '0' || text[i] > '9') return false;
        unsigned value = 0;
        std::size_t digits = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            value = value * 10 + static_cast<unsigned>(text[i] - '0');
            // Tested after each digit, so value is at most 2559 before it is refused and cannot
            // overflow.
            if (++digits > 3 || value > 255) return false;
            ++i;
        }
        parts[count++] = value;
        if (count < 4) {
            if (i >= text.size() || text[i] != '.') return false;
            ++i;
        }
    }
    if (i != text.size()) return false;
    if (out) {
        out->s_addr = htonl((parts[0] << 24) | (parts[1] << 16) | (parts[2] << 8) | parts[3]);
    }
    return true;
}

namespace {

// A dotted address skips the resolver. For a name, the first address in the resolver's list is
// taken.
bool Resolve(const std::string& host, in_addr* out, std::string* error) {
    if (ParseDottedIpv4(host, out)) return true;
    addrinfo hints{};
    hints.ai_family = AF_INET;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    int rc = getaddrinfo(host.c_str(), nullptr, &hints, &result);
    if (rc != 0 || !result) {
        // EAI_SYSTEM means the cause is in errno; other codes have their own texts.
        if (error) *error = rc == EAI_SYSTEM ? ErrnoText(errno) : gai_strerror(rc);
        return false;
    }
    *out = reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr;
    freeaddrinfo(result);
    return true;
}

// Returns what poll returns. The deadline is fixed once, so a signal does not restart the wait:
// 1000 ms interrupted after 300 goes on with 700. A negative timeoutMs waits without limit.
int PollOne(int fd, short events, int timeoutMs) {
    pollfd p{fd, events, 0};
    const std::int64_t deadline = Clock::Default().NowMillis() + timeoutMs;
    while (true) {
        std::int64_t left = timeoutMs < 0 ? -1 : deadline - Clock::Default().NowMillis();
        // A test may swap the clock seam during a wait (a peer thread waits while the test
        // installs a fake clock): never wait past the total asked for.
        if (timeoutMs >= 0 && left < 0) left = 0;
        if (left > timeoutMs) left = timeoutMs;
        const int wait = static_cast<int>(left);
        int rc = ::poll(&p, 1, wait);
        if (rc >= 0 || errno != EINTR) return rc;
    }
}

}  // namespace

UniqueFd ConnectTcp(const std::string& host, unsigned short port, int timeoutMs, std::string* error, int* code) {
    return ConnectTcp(host, port, timeoutMs, nullptr, error, code);
}

namespace {

// The reason of a failed step as text and, when asked for, as its errno value.
void Failed(int err, std::string* error, int* code) {
    if (error) *error = ErrnoText(err);
    if (code) *code = err;
}

}  // namespace

UniqueFd ConnectTcp(const std::string& host, unsigned short port, int timeoutMs,
                    const std::function<bool(int fd, std::string* error)>& prepare, std::string* error, int* code) {
    if (code) *code = 0;
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!Resolve(host, &addr.sin_addr, error)) {
        // Resolver failures are not errno values, so one code stands for them.
        if (code) *code = EINVAL;
        return UniqueFd();
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) {
        Failed(errno, error, code);
        return UniqueFd();
    }
    if (prepare && !prepare(fd.Get(), error)) {
        // Read straight after prepare, so a prepare that fails should leave its cause in errno.
        if (code) *code = errno;
        return UniqueFd();
    }
    if (timeoutMs <= 0) {
        if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            Failed(errno, error, code);
            return UniqueFd();
        }
        return fd;
    }
    // The original flags are kept to undo the non-blocking mode, which is needed just to bound the
    // handshake.
    const int flags = fcntl(fd.Get(), F_GETFL);
    fcntl(fd.Get(), F_SETFL, flags | O_NONBLOCK);
    if (::connect(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        // EINPROGRESS means the handshake is under way; any other error is final.
        if (errno != EINPROGRESS) {
            Failed(errno, error, code);
            return UniqueFd();
        }
        int rc = PollOne(fd.Get(), POLLOUT, timeoutMs);
        if (rc <= 0) {
            Failed(rc == 0 ? ETIMEDOUT : errno, error, code);
            return UniqueFd();
        }
        int soError = 0;
        socklen_t len = sizeof soError;
        // A writable socket says the attempt has ended, not that it succeeded. SO_ERROR holds the
        // outcome, for example ECONNREFUSED.
        getsockopt(fd.Get(), SOL_SOCKET, SO_ERROR, &soError, &len);
        if (soError != 0) {
            Failed(soError, error, code);
            return UniqueFd();
        }
    }
    // Back to blocking; otherwise a later ReceiveSome could fail with EAGAIN when no data is
    // waiting.
    fcntl(fd.Get(), F_SETFL, flags);
    return fd;
}

// The limit applies to each wait, so a peer that drains slowly can stretch the whole call well
// past timeoutMs. After a failure some bytes may already be sent, and their number is not
// reported.
bool SendAll(int fd, const void* data, std::size_t length, int timeoutMs, std::string* error, int* code) {
    if (code) *code = 0;
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        // Zero would make poll return at once, so it is turned into the unlimited wait.
        int rc = PollOne(fd, POLLOUT, timeoutMs <= 0 ? -1 : timeoutMs);
        if (rc <= 0) {
            Failed(rc == 0 ? ETIMEDOUT : errno, error, code);
            return false;
        }
        // poll promises some room, not room for length bytes; MSG_DONTWAIT keeps send from
        // blocking past the limit on a blocking socket. MSG_NOSIGNAL turns a closed peer into
        // EPIPE instead of a SIGPIPE.
        ssize_t sent = ::send(fd, p, length, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent < 0) {
            if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
            Failed(errno, error, code);
            return false;
        }
        p += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

// poll also wakes for errors and hang-ups. These count as readable, and the receive that follows
// reports them.
int WaitReadable(int fd, int timeoutMs, std::string* error) {
    int rc = PollOne(fd, POLLIN, timeoutMs);
    if (rc < 0 && error) *error = ErrnoText(errno);
    return rc < 0 ? -1 : (rc == 0 ? 0 : 1);
}

// On a blocking socket this waits without limit, so call WaitReadable first when time matters.
long ReceiveSome(int fd, void* buffer, std::size_t length, std::string* error) {
    while (true) {
        ssize_t got = ::recv(fd, buffer, length, 0);
        if (got >= 0) return static_cast<long>(got);
        if (errno == EINTR) continue;
        if (error) *error = ErrnoText(errno);
        return -1;
    }
}

UniqueFd ListenTcp(const std::string& address, unsigned short port, unsigned short* boundPort, std::string* error) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    if (!ParseDottedIpv4(address, &addr.sin_addr)) {
        if (error) *error = "not a dotted IPv4 address: " + address;
        return UniqueFd();
    }
    UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    // Lets a restarted listener bind while old connections on the port are still in TIME_WAIT.
    int one = 1;
    // The chain stops at the first step that fails, so errno belongs to that step.
    if (!fd || setsockopt(fd.Get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one) != 0 ||
        ::bind(fd.Get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd.Get(), 64) != 0) {
        if (error) *error = ErrnoText(errno);
        return UniqueFd();
    }
    socklen_t len = sizeof addr;
    // Reads the address back, because with port 0 the kernel has picked the port.
    getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&addr), &len);
    if (boundPort) *boundPort = ntohs(addr.sin_port);
    return fd;
}

UniqueFd AcceptTcp(int listenFd, int timeoutMs, std::string* error) {
    int rc = WaitReadable(listenFd, timeoutMs, error);
    if (rc <= 0) {
        // WaitReadable leaves error alone on a time-out, so the text is set here.
        if (rc == 0 && error) *error = ErrnoText(ETIMEDOUT);
        return UniqueFd();
    }
    // The close-on-exec flag is not inherited from the listening socket and has to be asked for
    // again.
    int fd = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0 && error) *error = ErrnoText(errno);
    return UniqueFd(fd);
}

}  // namespace platform
