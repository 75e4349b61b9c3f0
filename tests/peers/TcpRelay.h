#pragma once
// Loopback TCP helpers for channel faults: a relay in front of a real server that stalls or cuts
// one chosen connection, and a listener that accepts and never says a word.
#include <atomic>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace testpeer {

class TcpRelay {
public:
    enum class Fault { None, Stall, Cut };
    // Whose bytes the fault counts.
    enum class From { Client, Server };

    // Listens on 127.0.0.1 and a free port and forwards each connection to 127.0.0.1:targetPort.
    explicit TcpRelay(unsigned short targetPort);
    ~TcpRelay();
    TcpRelay(const TcpRelay&) = delete;
    TcpRelay& operator=(const TcpRelay&) = delete;

    // The connection-th connection (counted from 1) stops forwarding in both directions (Stall,
    // the sockets stay open) or is closed on both sides (Cut) once its client (or its server)
    // has sent afterBytes bytes. Set before the connection opens.
    void SetFault(int connection, std::size_t afterBytes, Fault fault, From from = From::Client);
    unsigned short Port() const { return m_port; }
    int Connections() const { return m_connections.load(); }

private:
    void AcceptLoop();
    void Pump(int client, int index);

    unsigned short m_targetPort;
    unsigned short m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_connections{0};
    std::mutex m_lock;
    int m_faultConnection = 0;
    std::size_t m_faultAfter = 0;
    Fault m_fault = Fault::None;
    From m_faultFrom = From::Client;
    std::vector<std::thread> m_pumps;
    std::thread m_acceptor;
};

// Accepts connections and holds them open without sending or reading anything.
class SilentListener {
public:
    SilentListener();
    ~SilentListener();
    SilentListener(const SilentListener&) = delete;
    SilentListener& operator=(const SilentListener&) = delete;
    unsigned short Port() const { return m_port; }

private:
    unsigned short m_port = 0;
    int m_listen = -1;
    std::atomic<bool> m_stop{false};
    std::vector<int> m_held;
    std::thread m_acceptor;
};

}  // namespace testpeer
