#pragma once
#include <netinet/in.h>
#include <sys/socket.h>

#include <cstddef>
#include <functional>
#include <string>

namespace platform {

// Owns one file descriptor; closes it on destruction unless released.
class UniqueFd {
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : m_fd(fd) {}
    ~UniqueFd() { Reset(); }
    UniqueFd(UniqueFd&& other) noexcept : m_fd(other.Release()) {}
    UniqueFd& operator=(UniqueFd&& other) noexcept {
        if (this != &other) Reset(other.Release());
        return *this;
    }
    UniqueFd(const UniqueFd&) = delete;
    UniqueFd& operator=(const UniqueFd&) = delete;

    int Get() const { return m_fd; }
    explicit operator bool() const { return m_fd >= 0; }
    int Release() {
        int fd = m_fd;
        m_fd = -1;
        return fd;
    }
    void Reset(int fd = -1);

private:
    int m_fd = -1;
};

// The text of an errno value (thread-safe).
std::string ErrnoText(int err);

// A dotted IPv4 address of exactly four decimal parts, each 0 to 255; anything else is false
// (never wrapped to another host).
bool ParseDottedIpv4(const std::string& text, in_addr* out);

// Resolves host (a dotted IPv4 address, or a name through getaddrinfo, IPv4, stream) and
// connects within timeoutMs (<= 0: the system's own time-out). The socket is blocking,
// close-on-exec. On failure an invalid fd, the reason in *error and, when code is given, its
// errno value in *code (EINVAL for a host that cannot be resolved).
UniqueFd ConnectTcp(const std::string& host, unsigned short port, int timeoutMs, std::string* error,
                    int* code = nullptr);
// The same, handing the new socket to prepare before it connects (options such as a receive
// buffer size must be set before the handshake); a false from prepare ends the attempt with
// the reason prepare put in *error.
UniqueFd ConnectTcp(const std::string& host, unsigned short port, int timeoutMs,
                    const std::function<bool(int fd, std::string* error)>& prepare, std::string* error,
                    int* code = nullptr);

// Sends every byte (MSG_NOSIGNAL), waiting at most timeoutMs for room each time (<= 0: no
// limit). False with the reason when the peer is gone or the time ran out; its errno value
// (ETIMEDOUT for the time) in *code when code is given.
bool SendAll(int fd, const void* data, std::size_t length, int timeoutMs, std::string* error, int* code = nullptr);

// 1 when fd is readable (data or end of stream) within timeoutMs (< 0 waits for ever),
// 0 when the time ran out, -1 on failure with the reason.
int WaitReadable(int fd, int timeoutMs, std::string* error);

// One receive: the number of bytes (> 0), 0 when the peer closed, -1 on failure.
long ReceiveSome(int fd, void* buffer, std::size_t length, std::string* error);

// A listening socket on address:port (port 0 picks one; the chosen port in *boundPort).
UniqueFd ListenTcp(const std::string& address, unsigned short port, unsigned short* boundPort, std::string* error);
// Accepts one connection within timeoutMs (< 0 waits for ever); invalid fd on time-out or failure.
UniqueFd AcceptTcp(int listenFd, int timeoutMs, std::string* error);

}  // namespace platform
