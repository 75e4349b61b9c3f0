/*
 * One acceptor thread takes clients and starts one pump thread for each, and the pump opens its
 * own connection to the target and copies bytes both ways until either side ends, a fault strikes
 * or the relay stops. The fault settings pass under a lock from the test's thread to the pump,
 * which copies them once as it starts. Every blocking poll is cut to 50 ms, so the loops notice
 * the stop flag and the destructors can join their threads before closing the listening socket.
 */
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
    // The bind used port 0, so the system chose the port and it has to be read back here. On
    // failure *port stays untouched.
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
    // A negative listenFd is ignored by poll, so after a failed Listen the accept loops idle in 50
    // ms waits.
    if (poll(&p, 1, 50) <= 0) return -1;
    return accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
}

bool SendAll(int fd, const char* data, std::size_t length) {
    while (length > 0) {
        // MSG_NOSIGNAL turns a write to a closed peer into an error return; SIGPIPE would
        // otherwise end the test process.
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
    // The acceptor is joined first because it appends to m_pumps; only after that can the vector
    // be walked.
    m_acceptor.join();
    for (std::thread& pump : m_pumps) pump.join();
    if (m_listen >= 0) close(m_listen);
}

void TcpRelay::SetFault(int connection, std::size_t afterBytes, Fault fault, From from) {
    std::lock_guard<std::mutex> lock(m_lock);
    m_faultConnection = connection;
    m_faultAfter = afterBytes;
    m_fault = fault;
    m_faultFrom = from;
}

void TcpRelay::AcceptLoop() {
    while (!m_stop) {
        const int client = AcceptSome(m_listen);
        if (client < 0) continue;
        // Pre-increment makes the first connection number 1, so the initial m_faultConnection of 0
        // matches none.
        const int index = ++m_connections;
        m_pumps.emplace_back([this, client, index] { Pump(client, index); });
    }
}

void TcpRelay::Pump(int client, int index) {
    Fault fault = Fault::None;
    std::size_t after = 0;
    From from = From::Client;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        if (m_faultConnection == index) {
            fault = m_fault;
            after = m_faultAfter;
            from = m_faultFrom;
        }
    }
    const int server = ConnectLoopback(m_targetPort);
    std::size_t sent[2] = {0, 0};  // by the client, by the server
    // A reference to the watched direction's counter; forward compares addresses with it to know
    // which direction to cap.
    std::size_t& counted = sent[from == From::Client ? 0 : 1];
    bool stalled = false;
    char buffer[16384];
    while (!m_stop && server >= 0) {
        // Tested before polling, so an afterBytes of 0 strikes before anything is forwarded.
        if (fault != Fault::None && counted >= after) {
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
        // Each direction stops exactly at the fault's byte.
        auto forward = [&](int in, int out, std::size_t& count) {
            std::size_t room = sizeof buffer;
            // With after 100 and 90 bytes already counted, room is 10, so the rest stays unread in
            // the socket. The other direction may use the whole buffer.
            if (fault != Fault::None && &count == &counted && after - count < room) room = after - count;
            if (room == 0) return true;
            const ssize_t got = recv(in, buffer, room, 0);
            if (got <= 0 || !SendAll(out, buffer, static_cast<std::size_t>(got))) return false;
            count += static_cast<std::size_t>(got);
            return true;
        };
        // End of stream or an error on one side ends both directions; a half-closed connection is
        // not kept.
        if (p[0].revents && !forward(client, server, sent[0])) break;
        if (p[1].revents && !forward(server, client, sent[1])) break;
    }
    if (server >= 0) close(server);
    close(client);
}

SilentListener::SilentListener() {
    m_listen = Listen(&m_port);
    m_acceptor = std::thread([this] {
        while (!m_stop) {
            const int fd = AcceptSome(m_listen);
            // Held descriptors are closed only in the destructor, after the join, so clients stay
            // connected without an answer.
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
