#pragma once
// Loopback ports for tests. A closed port stays bound (never listened on) until the program ends,
// so a connection to it is refused and no other test's server can be given it meanwhile.
// A free port is given back at once, for a server peer that cannot print its port.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/Socket.h"

namespace testsupport {

// 0 when the system had no port to give.
inline unsigned short FreePort() {
    unsigned short port = 0;
    std::string error;
    platform::UniqueFd listener = platform::ListenTcp("127.0.0.1", 0, &port, &error);
    return listener ? port : 0;  // closed again as the listener goes
}

// 0 when the system had no port to give.
inline unsigned short ClosedPort() {
    static std::mutex mutex;
    static std::vector<platform::UniqueFd> held;
    platform::UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return 0;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(fd.Get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::getsockname(fd.Get(), reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    const unsigned short port = ntohs(address.sin_port);
    std::lock_guard<std::mutex> lock(mutex);
    held.push_back(std::move(fd));
    return port;
}

}  // namespace testsupport
