#pragma once
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

typedef struct ssl_ctx_st SSL_CTX;

// An HTTP/1.1 server on 127.0.0.1 at a port the system picks, plain or over TLS, for tests that
// play a bank or a host service. It serves one connection at a time and one request per
// connection, answers from a script and records every request byte for byte before answering,
// so a client that got its answer finds its request recorded. The connection is closed after
// each answer. Every wait is bounded and ends early when the server is destroyed. A responder
// may answer each request from its bytes instead of the script, and the server may serve
// several connections at once.
class LoopbackHttpServer {
public:
    struct Answer {
        std::string raw;                  // sent back exactly as it is
        int delayMs = 0;                  // wait before answering
        bool closeWithoutAnswer = false;  // drop the connection once the request is read
        // Send the first pauseAfterBytes bytes of raw, wait pauseMs (cut short when the
        // server stops), then the rest; -1 sends everything at once.
        long pauseAfterBytes = -1;
        int pauseMs = 0;
    };

    // What an HTTPS server asks of its clients.
    enum class ClientCertificate {
        kNone,     // asks for no certificate
        kRequest,  // asks for one, goes on without
        kRequire,  // asks for one and refuses the handshake without
    };

    // Plain HTTP.
    LoopbackHttpServer();
    // HTTPS with the certificate chain and the key in PEM files.
    LoopbackHttpServer(const std::string& certFile, const std::string& keyFile,
                       ClientCertificate clientCertificate = ClientCertificate::kNone);
    ~LoopbackHttpServer();
    LoopbackHttpServer(const LoopbackHttpServer&) = delete;
    LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

    // False, with the reason in StartError, when the socket or the TLS set-up failed.
    bool Started() const { return m_thread.joinable(); }
    std::string StartError() const { return m_startError; }
    int Port() const { return m_port; }

    // Answers in turn, the last one repeating; without a script every request gets 200 with
    // an empty body.
    void Script(std::vector<Answer> answers);
    // Answers each request from its bytes (head and body) instead of the script; called on the
    // serving thread, so it must be safe to call from several at once when connections are
    // served concurrently. An empty function restores the script.
    void SetResponder(std::function<Answer(const std::string& request)> responder);
    // Each connection on a thread of its own from now on, so a slow answer holds up no other.
    void ServeConcurrently(bool concurrent) { m_concurrent = concurrent; }
    // A complete answer with Content-Length and "Connection: close"; extraHeaders are whole
    // lines, each ended by CR LF.
    static Answer Reply(int status, const std::string& body, const std::string& contentType = "text/plain",
                        const std::string& extraHeaders = "");

    // Whether requests are recorded (the default); a benchmark turns it off to bound memory.
    void KeepRequests(bool keep) { m_keepRequests = keep; }
    // Every request received so far, exactly as it arrived (head and body).
    std::vector<std::string> Requests() const;
    // The last request, or the empty text.
    std::string LastRequest() const;
    int Connections() const { return m_connections.load(); }
    // TLS handshakes that failed (for example a client that refused the certificate).
    int FailedHandshakes() const { return m_failedHandshakes.load(); }

private:
    void Start();
    void Serve();
    void ServeConnection(int fd);
    Answer NextAnswer();
    // Waits up to timeoutMs for fd to become readable; false on time-out or stop. With fd -1
    // it is a pause that a stop ends early.
    bool WaitReadable(int fd, int timeoutMs) const;
    bool Stopped() const;

    SSL_CTX* m_tls = nullptr;
    int m_listenFd = -1;
    int m_wakeRead = -1;
    int m_wakeWrite = -1;
    int m_port = 0;
    std::string m_startError;
    std::atomic<int> m_connections{0};
    std::atomic<int> m_failedHandshakes{0};
    std::atomic<bool> m_keepRequests{true};
    std::atomic<bool> m_concurrent{false};
    mutable std::mutex m_mutex;
    std::vector<Answer> m_script;
    std::size_t m_next = 0;
    std::vector<std::string> m_requests;
    std::function<Answer(const std::string&)> m_responder;
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> done;
    };
    std::vector<Worker> m_workers;  // concurrent connections; finished ones are joined at the next accept
    std::thread m_thread;
};
