/*
 * A small HTTP or HTTPS server on the loopback address that reads one request per connection,
 * records it and sends a prepared answer. Start opens a wake pipe and a listening socket, then
 * runs Serve on its own thread; Serve handles each connection itself or hands it to a worker
 * thread. Answers come from the responder if one is set, else from the script, both guarded by the
 * mutex along with the recorded requests. The destructor writes one byte to the pipe, which ends
 * every wait on it, and then joins the threads.
 */
#include "peers/LoopbackHttpServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kIoTimeoutMs = 30000;
// 16 shifted left by 20 is 16777216 bytes. The limit is tested before each read, so a request can
// pass it by up to one buffer before it is dropped.
constexpr std::size_t kMaxRequestBytes = 16u << 20;

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

// The value of a header in a request head, names compared without case; empty when absent.
std::string HeaderValue(const std::string& head, const std::string& name) {
    // The lowered copy serves only the search. It has the same length as head, so positions carry
    // over and the value is returned in its original case.
    const std::string lower = LowerCase(head);
    // The line break in front ties the match to the start of a header line, so "Length" is not
    // found inside "Content-Length".
    const std::string wanted = "\r\n" + LowerCase(name) + ":";
    const std::size_t at = lower.find(wanted);
    if (at == std::string::npos) return "";
    std::size_t begin = at + wanted.size();
    const std::size_t end = head.find("\r\n", begin);
    while (begin < end && (head[begin] == ' ' || head[begin] == '\t')) ++begin;
    return head.substr(begin, end - begin);
}

std::string StatusText(int status) {
    switch (status) {
        case 200: return "OK";
        case 400: return "Bad Request";
        case 404: return "Not Found";
        case 500: return "Internal Server Error";
        // Other codes still get a valid status line, for example "HTTP/1.1 503 Status".
        default: return "Status";
    }
}

std::string TlsErrorText() {
    char text[256] = {};
    ERR_error_string_n(ERR_get_error(), text, sizeof text);
    return text;
}

// Moves bytes over one accepted connection, plain or TLS.
class Connection {
public:
    // Takes over both the descriptor and the TLS object, which the destructor releases; a null ssl
    // means plain TCP.
    Connection(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    ~Connection() {
        if (m_ssl) {
            // The closing notice still needs the socket, so the descriptor is closed last.
            SSL_shutdown(m_ssl);
            SSL_free(m_ssl);
        }
        close(m_fd);
    }
    // Decrypted bytes may already wait inside the TLS object where poll on the socket cannot see
    // them, so this is asked before waiting.
    bool Pending() const { return m_ssl && SSL_pending(m_ssl) > 0; }
    // Bytes read, 0 at the end, -1 on failure.
    long Read(char* buffer, std::size_t size) {
        if (m_ssl) {
            const int n = SSL_read(m_ssl, buffer, static_cast<int>(size));
            if (n > 0) return n;
            // Only the peer's proper TLS closing notice counts as the end; other outcomes are
            // reported as failure.
            return SSL_get_error(m_ssl, n) == SSL_ERROR_ZERO_RETURN ? 0 : -1;
        }
        for (;;) {
            const ssize_t n = recv(m_fd, buffer, size, 0);
            if (n >= 0) return n;
            if (errno != EINTR) return -1;
        }
    }
    bool WriteAll(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            if (m_ssl) {
                const int n = SSL_write(m_ssl, bytes.data() + done, static_cast<int>(bytes.size() - done));
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            } else {
                // A send may take only part of the bytes, hence the loop. MSG_NOSIGNAL turns a
                // vanished client into an error return; TLS writes have no such flag and rely on
                // the signal mask set in Serve.
                const ssize_t n = send(m_fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) return false;
                done += static_cast<std::size_t>(n);
            }
        }
        return true;
    }

private:
    int m_fd;
    SSL* m_ssl;
};

}  // namespace

LoopbackHttpServer::LoopbackHttpServer() { Start(); }

namespace {
// The test authority made the client's certificate, if any; accepting it is enough.
int AcceptAnyClient(int, X509_STORE_CTX*) { return 1; }
}  // namespace

LoopbackHttpServer::LoopbackHttpServer(const std::string& certFile, const std::string& keyFile,
                                       ClientCertificate clientCertificate) {
    m_tls = SSL_CTX_new(TLS_server_method());
    if (!m_tls) {
        m_startError = "SSL_CTX_new: " + TlsErrorText();
        return;
    }
    SSL_CTX_set_min_proto_version(m_tls, TLS1_2_VERSION);
    if (SSL_CTX_use_certificate_chain_file(m_tls, certFile.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(m_tls, keyFile.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(m_tls) != 1) {
        // Returning before Start leaves the server without a port or thread, with the reason in
        // m_startError.
        m_startError = "server certificate: " + TlsErrorText();
        return;
    }
    // With kRequest a client without a certificate still gets through; with kRequire its handshake
    // fails. In both cases the callback accepts whatever certificate is shown.
    if (clientCertificate == ClientCertificate::kRequest) {
        SSL_CTX_set_verify(m_tls, SSL_VERIFY_PEER, AcceptAnyClient);
    } else if (clientCertificate == ClientCertificate::kRequire) {
        SSL_CTX_set_verify(m_tls, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, AcceptAnyClient);
    }
    Start();
}

LoopbackHttpServer::~LoopbackHttpServer() {
    if (m_wakeWrite >= 0) {
        // Nobody reads this byte, so the pipe stays readable and wakes every thread that polls it,
        // now or later.
        const char stop = 's';
        (void)!write(m_wakeWrite, &stop, 1);
    }
    // The accepting thread is joined first because it alone adds workers; after that the list can
    // no longer change.
    if (m_thread.joinable()) m_thread.join();
    for (Worker& worker : m_workers) worker.thread.join();
    // Descriptors and the TLS context are released only after all threads have ended, since they
    // use them until then.
    for (int fd : {m_listenFd, m_wakeRead, m_wakeWrite}) {
        if (fd >= 0) close(fd);
    }
    if (m_tls) SSL_CTX_free(m_tls);
}

void LoopbackHttpServer::Start() {
    int wake[2];
    // Close-on-exec keeps child processes started by the tests from inheriting the pipe; the
    // sockets are opened the same way.
    if (pipe2(wake, O_CLOEXEC) != 0) {
        m_startError = std::string("pipe2: ") + std::strerror(errno);
        return;
    }
    m_wakeRead = wake[0];
    m_wakeWrite = wake[1];
    m_listenFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (m_listenFd < 0) {
        m_startError = std::string("socket: ") + std::strerror(errno);
        return;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system choose a free port, which getsockname then reads back.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    if (bind(m_listenFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(m_listenFd, 16) != 0 ||
        getsockname(m_listenFd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        m_startError = std::string("bind/listen: ") + std::strerror(errno);
        return;
    }
    m_port = ntohs(address.sin_port);
    // The thread starts last, when the descriptors and the port it may need are set.
    m_thread = std::thread([this] { Serve(); });
}

void LoopbackHttpServer::SetResponder(std::function<Answer(const std::string& request)> responder) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Applies from the next request that has been fully read. An empty function brings the script
    // back into use.
    m_responder = std::move(responder);
}

void LoopbackHttpServer::Script(std::vector<Answer> answers) {
    std::lock_guard<std::mutex> lock(m_mutex);
    m_script = std::move(answers);
    m_next = 0;
}

LoopbackHttpServer::Answer LoopbackHttpServer::Reply(int status, const std::string& body,
                                                     const std::string& contentType,
                                                     const std::string& extraHeaders) {
    Answer answer;
    // The extra headers are inserted as they are, so each must end with its own line break. The
    // length counts only the body.
    answer.raw = "HTTP/1.1 " + std::to_string(status) + " " + StatusText(status) + "\r\n" +
                 "Content-Type: " + contentType + "\r\n" + "Content-Length: " + std::to_string(body.size()) +
                 "\r\n" + extraHeaders + "Connection: close\r\n\r\n" + body;
    return answer;
}

std::vector<std::string> LoopbackHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests;
}

std::string LoopbackHttpServer::LastRequest() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_requests.empty() ? std::string() : m_requests.back();
}

LoopbackHttpServer::Answer LoopbackHttpServer::NextAnswer() {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Without a script or a responder, a request gets an empty 200.
    if (m_script.empty()) return Reply(200, "");
    // The last answer repeats once the script is used up. The return copies it while the lock is
    // still held, so a new Script call cannot change it midway.
    const Answer& answer = m_script[std::min(m_next, m_script.size() - 1)];
    ++m_next;
    return answer;
}

bool LoopbackHttpServer::Stopped() const {
    pollfd wake{m_wakeRead, POLLIN, 0};
    // A timeout of 0 only looks at the pipe and does not wait.
    return poll(&wake, 1, 0) > 0;
}

bool LoopbackHttpServer::WaitReadable(int fd, int timeoutMs) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
    for (;;) {
        const int n = poll(fds, 2, timeoutMs);  // a negative fd is skipped
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        // A stop wins over data that arrived at the same time.
        if (fds[1].revents) return false;
        // A hang-up or socket error also counts as readable; the read that follows then reports
        // it.
        return fds[0].revents != 0;
    }
}

void LoopbackHttpServer::Serve() {
    // A client that hangs up early must not kill the test program.
    sigset_t pipeSignal;
    sigemptyset(&pipeSignal);
    sigaddset(&pipeSignal, SIGPIPE);
    // Threads inherit the signal mask of their creator, so the workers started below have the
    // signal blocked too.
    pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
    for (;;) {
        pollfd fds[2] = {{m_listenFd, POLLIN, 0}, {m_wakeRead, POLLIN, 0}};
        const int n = poll(fds, 2, -1);
        if (n < 0 && errno == EINTR) continue;
        // The wait has no time limit; the destructor's byte is what ends this loop.
        if (n < 0 || fds[1].revents) return;
        const int fd = accept4(m_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        ++m_connections;
        if (m_concurrent) {
            // Only this thread touches the list; a long run must not keep every thread it made.
            for (auto it = m_workers.begin(); it != m_workers.end();) {
                // The flag is set as the worker's last step, so this join hardly waits.
                if (it->done->load()) {
                    it->thread.join();
                    it = m_workers.erase(it);
                } else {
                    ++it;
                }
            }
            // The flag is shared by the thread and its list entry, so it lives as long as either
            // of them needs it.
            auto done = std::make_shared<std::atomic<bool>>(false);
            m_workers.push_back({std::thread([this, fd, done] {
                                     ServeConnection(fd);
                                     done->store(true);
                                 }),
                                 done});
        } else {
            // Served on the accepting thread, so further clients wait in the listen queue until
            // this one is finished.
            ServeConnection(fd);
        }
    }
}

void LoopbackHttpServer::ServeConnection(int fd) {
    // Bounds the TLS handshake and the writes, which do not go through WaitReadable.
    timeval timeout{kIoTimeoutMs / 1000, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    SSL* ssl = nullptr;
    if (m_tls) {
        ssl = SSL_new(m_tls);
        if (!ssl) {
            close(fd);
            return;
        }
        SSL_set_fd(ssl, fd);
        if (SSL_accept(ssl) != 1) {
            ++m_failedHandshakes;
            // Errors left in this thread's OpenSSL queue could be mistaken for those of a later
            // connection it serves.
            ERR_clear_error();
            SSL_free(ssl);
            // No Connection owns the descriptor yet, so it is closed by hand here; from the object
            // below on, every return closes it.
            close(fd);
            return;
        }
    }
    Connection connection(fd, ssl);

    std::string request;
    std::size_t headEnd = std::string::npos;
    std::size_t wanted = 0;
    bool chunked = false;
    char buffer[16384];
    for (;;) {
        if (headEnd != std::string::npos) {
            // A chunked request is complete at its zero chunk. The second test covers an empty
            // body, where that chunk follows the head directly and the line break before it lies
            // ahead of headEnd.
            if (chunked ? request.find("\r\n0\r\n\r\n", headEnd) != std::string::npos ||
                              request.compare(headEnd, std::string::npos, "0\r\n\r\n") == 0
                        : request.size() >= wanted) {
                break;
            }
        }
        if (request.size() > kMaxRequestBytes) return;
        if (!connection.Pending() && !WaitReadable(fd, kIoTimeoutMs)) return;
        const long n = connection.Read(buffer, sizeof buffer);
        // A client that closes or fails before its request is complete gets no answer, and the
        // request is not recorded.
        if (n <= 0) return;
        request.append(buffer, static_cast<std::size_t>(n));
        if (headEnd == std::string::npos) {
            const std::size_t at = request.find("\r\n\r\n");
            if (at == std::string::npos) continue;
            headEnd = at + 4;
            const std::string head = request.substr(0, headEnd);
            chunked = LowerCase(HeaderValue(head, "Transfer-Encoding")).find("chunked") != std::string::npos;
            // A head of 100 bytes with Content-Length 20 makes 120 wanted bytes. Without that
            // header the request is complete as soon as its head is.
            wanted = headEnd + static_cast<std::size_t>(std::strtoull(HeaderValue(head, "Content-Length").c_str(),
                                                                      nullptr, 10));
        }
    }
    std::function<Answer(const std::string&)> responder;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Recorded before the answer goes out, so a client that has its answer can already find
        // the request in Requests.
        if (m_keepRequests) m_requests.push_back(request);
        // The responder is copied and called outside the lock, so a slow one does not hold up
        // other connections and it may itself call Requests.
        responder = m_responder;
    }
    const Answer answer = responder ? responder(request) : NextAnswer();
    // With no socket to watch, this is a sleep that the destructor can cut short.
    if (answer.delayMs > 0) WaitReadable(-1, answer.delayMs);
    if (Stopped() || answer.closeWithoutAnswer) return;
    // A negative position means no pause, and one at or past the end has nothing left to hold
    // back.
    if (answer.pauseAfterBytes < 0 || static_cast<std::size_t>(answer.pauseAfterBytes) >= answer.raw.size()) {
        connection.WriteAll(answer.raw);
        return;
    }
    const std::size_t first = static_cast<std::size_t>(answer.pauseAfterBytes);
    // For 100 raw bytes and a position of 40, bytes 0 to 39 go now and 40 to 99 after the pause.
    if (!connection.WriteAll(answer.raw.substr(0, first))) return;
    WaitReadable(-1, answer.pauseMs);
    if (Stopped()) return;
    connection.WriteAll(answer.raw.substr(first));
}
