#include "peers/TcpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace testpeer {

namespace {

int Listen(unsigned short* port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 64) != 0) {
        close(fd);
        return -1;
    }
    getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    *port = ntohs(addr.sin_port);
    return fd;
}

int ConnectLoopback(unsigned short port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(port);
    if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        close(fd);
        return -1;
    }
    return fd;
}

// Accepts within 50 ms so that the loops see the stop flag.
int AcceptSome(int listenFd) {
    pollfd p{listenFd, POLLIN, 0};
    if (poll(&p, 1, 50) <= 0) return -1;
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        const ssize_t sent = send(fd, data, length, MSG_NOSIGNAL);
        if (sent <= 0) return false;
        data += sent;
        length -= static_cast<std::size_t>(sent);
    }
    return true;
}

}  // namespace

TcpRelay::TcpRelay(unsigned short targetPort) : m_targetPort(targetPort) {
    m_listen = Listen(&m_port);
    m_acceptor = std::thread([this] { AcceptLoop(); });
}

TcpRelay::~TcpRelay() {
    m_stop = true;
    m_acceptor.join();
    for (std::thread& pump : m_pumps) pump.join();
    if (m_listen >= 0) close(m_listen);
}

void TcpRelay::SetFault(int connection, std::size_t afterBytes, Fault fault) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_faultConnection = connection;
    m_faultAfter = afterBytes;
    m_fault = fault;
}

void TcpRelay::AcceptLoop() {
    while (!m_stop) {
        const int client = AcceptSome(m_listen);
        if (client < 0) continue;
        const int index = ++m_connections;
        m_pumps.emplace_back([this, client, index] { Pump(client, index); });
    }
}

void TcpRelay::Pump(int client, int index) {
    Fault fault = Fault::None;
    std::size_t after = 0;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_faultConnection == index) {
            fault = m_fault;
            after = m_faultAfter;
        }
    }
    const int server = ConnectLoopback(m_targetPort);
    std::size_t fromClient = 0;
    bool stalled = false;
    char buffer[16384];
    while (!m_stop && server >= 0) {
        if (fault != Fault::None && fromClient >= after) {
            if (fault == Fault::Cut) break;
            stalled = true;
        }
        if (stalled) {
            // Nothing moves; the sockets stay open until the relay ends.
            usleep(20000);
            continue;
        }
        pollfd p[2] = {{client, POLLIN, 0}, {server, POLLIN, 0}};
        if (poll(p, 2, 50) <= 0) continue;
        if (p[0].revents) {
            std::size_t room = sizeof buffer;
            // Stop exactly at the fault's byte.
            if (fault != Fault::None && after - fromClient < room) room = after - fromClient;
            const ssize_t got = recv(client, buffer, room, 0);
            if (got <= 0 || !SendAll(server, buffer, static_cast<std::size_t>(got))) break;
            fromClient += static_cast<std::size_t>(got);
        }
        if (p[1].revents) {
            const ssize_t got = recv(server, buffer, sizeof buffer, 0);
            if (got <= 0 || !SendAll(client, buffer, static_cast<std::size_t>(got))) break;
        }
    }
    if (server >= 0) close(server);
    close(client);
}

SilentListener::SilentListener() {
    m_listen = Listen(&m_port);
    m_acceptor = std::thread([this] {
        while (!m_stop) {
            const int fd = AcceptSome(m_listen);
            if (fd >= 0) m_held.push_back(fd);
        }
    });
}

SilentListener::~SilentListener() {
    m_stop = true;
    m_acceptor.join();
    for (const int fd : m_held) close(fd);
    if (m_listen >= 0) close(m_listen);
}

}  // namespace testpeer
