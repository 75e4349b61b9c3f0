/*
 * Runs one HTTP or HTTPS exchange over libcurl, cut into steps called in order: Open, optionally
 * SetTimeouts, Connect, OpenRequest, SendRequest, ReceiveResponse, then the queries and ReadData.
 * The steps before SendRequest check and store their input in State; SendRequest performs the
 * whole transfer, and the later steps hand out what the callbacks put into State. Ready guards
 * each step by State's stage, and the first failure blocks what follows. During the transfer the
 * callbacks share a Transfer on SendRequest's stack, which follows the phases and records why the
 * transfer was stopped. The remaining functions split, check, mask and escape URLs and header
 * lines.
 */
#include "platform/HttpClient.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "platform/Settings.h"

namespace platform {
namespace {

constexpr int kDefaultResolveMs = 30000;
constexpr int kDefaultConnectMs = 60000;
constexpr int kDefaultSendMs = 30000;
constexpr int kDefaultReceiveMs = 180000;
constexpr std::size_t kDefaultBodyLimit = std::size_t{256} << 20;
// No bank sends a head anywhere near this; it only bounds memory.
constexpr std::size_t kMaxHeadBytes = std::size_t{1} << 20;
constexpr std::size_t kMaxHostLength = 255;
const char kCaFileSetting[] = "NORVABANK_CA_FILE";

// Declared in the order of the exchange, because Ready compares the values: a step may run once
// the stage has reached the one it needs.
enum Stage { kNothing, kOpened, kConnected, kRequestOpened, kSent, kReceived };

// Where the transfer is; each phase has its own time-out.
enum class Phase { kResolve, kConnect, kSend, kReceive, kRead };

void StartLibcurl() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Network waits are bounded by real time, as the socket waits are, not by the test clock.
std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Bytes from 0x80 up do not count, so UTF-8 text passes. Tab is let through where header values
// may hold it.
bool IsControl(unsigned char c, bool tabAllowed) { return (c < 0x20 && !(tabAllowed && c == '\t')) || c == 0x7F; }

bool HasControl(const std::string& text, bool tabAllowed) {
    return std::any_of(text.begin(), text.end(), [tabAllowed](char c) { return IsControl(c, tabAllowed); });
}

bool IsTokenChar(unsigned char c) {
    // strchr also finds the terminating zero of its string, so a zero byte has to be ruled out
    // first.
    return std::isalnum(c) || (c != 0 && std::strchr("!#$%&'*+-.^_`|~", c) != nullptr);
}

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
    return text;
}

std::string Hex2(unsigned char c) {
    char text[4];
    std::snprintf(text, sizeof text, "%%%02X", c);
    return text;
}

// The host as it may stand in a URL: brackets around an IPv6 address. Empty when it is no
// host name or address at all.
std::string UrlHost(std::string host) {
    // Brackets are taken off before the checks and put back afterwards, so "::1" and "[::1]" both
    // give "[::1]".
    const bool bracketed = host.size() >= 2 && host.front() == '[' && host.back() == ']';
    if (bracketed) host = host.substr(1, host.size() - 2);
    if (host.empty() || host.size() > kMaxHostLength) return "";
    if (host.find(':') != std::string::npos) {
        if (host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string::npos) return "";
        return "[" + host + "]";
    }
    for (unsigned char c : host) {
        if (!std::isalnum(c) && c != '.' && c != '-' && c != '_') return "";
    }
    return host;
}

// Whether host is one of the entries of a no_proxy list (names also match their sub-domains).
bool ExemptFromProxy(const std::string& host, const std::string& list) {
    const std::string lowerHost = Lower(host);
    std::size_t begin = 0;
    // begin moves past the comma before any continue, and the step past the end of the list makes
    // it larger than size(), which ends the loop. An empty list gives one empty entry and no
    // match.
    while (begin <= list.size()) {
        std::size_t end = list.find(',', begin);
        if (end == std::string::npos) end = list.size();
        std::string entry = list.substr(begin, end - begin);
        begin = end + 1;
        entry.erase(0, entry.find_first_not_of(" \t"));
        entry.erase(entry.find_last_not_of(" \t") + 1);
        if (entry == "*") return true;
        if (!entry.empty() && entry.front() == '.') entry.erase(0, 1);
        if (entry.empty()) continue;
        entry = Lower(entry);
        if (lowerHost == entry) return true;
        // The character before the matching tail must be a dot: for "example.com" the host
        // "api.example.com" has one at 15 - 11 - 1 = 3 and matches, while "badexample.com" has "d"
        // at 2 and does not.
        if (lowerHost.size() > entry.size() &&
            lowerHost.compare(lowerHost.size() - entry.size(), entry.size(), entry) == 0 &&
            lowerHost[lowerHost.size() - entry.size() - 1] == '.') {
            return true;
        }
    }
    return false;
}

// The proxy the environment names for this request, by libcurl's own variable names; empty
// for a direct connection.
std::string EnvironmentProxy(bool secure, const std::string& host) {
    std::string proxy = secure ? GetSetting("https_proxy", GetSetting("HTTPS_PROXY")) : GetSetting("http_proxy");
    // The general proxy counts only when the one for the scheme gave nothing, and the exemption
    // list is consulted only when a proxy was found.
    if (proxy.empty()) proxy = GetSetting("all_proxy", GetSetting("ALL_PROXY"));
    if (proxy.empty()) return "";
    if (ExemptFromProxy(host, GetSetting("no_proxy", GetSetting("NO_PROXY")))) return "";
    return proxy;
}

// One header line as libcurl takes it: "Name;" sends a header with an empty value, which
// "Name:" would remove instead.
struct HeaderLines {
    std::vector<std::string> lines;
    // Names the caller supplied; SendRequest suppresses libcurl's own header for those missing
    // here.
    bool hasAccept = false;
    bool hasExpect = false;
    bool hasContentType = false;
};

// Splits at CR LF only, so a lone CR or LF stays inside its line, where HeaderLineFault refuses
// it. "A: 1", CR LF, "B:" gives the lines "A: 1" and "B;". On failure *error names the line,
// counted from 1, and *out may already hold the lines before it.
bool ReadHeaderBlock(const std::string& block, HeaderLines* out, std::string* error) {
    std::vector<std::string> raw;
    std::size_t pos = 0;
    while (pos < block.size()) {
        const std::size_t end = block.find("\r\n", pos);
        raw.push_back(block.substr(pos, end == std::string::npos ? std::string::npos : end - pos));
        pos = end == std::string::npos ? block.size() : end + 2;
    }
    // Line ends after the last line change nothing; an empty line before another would end
    // the head early and turn the rest into the body.
    while (!raw.empty() && raw.back().empty()) raw.pop_back();
    for (std::size_t i = 0; i < raw.size(); ++i) {
        const std::string& line = raw[i];
        const std::string number = std::to_string(i + 1);
        if (line.empty()) {
            *error = "请求头第" + number + "行为空行";
            return false;
        }
        const std::string fault = HeaderLineFault(line);
        if (!fault.empty()) {
            *error = "请求头第" + number + "行" + fault;
            return false;
        }
        const std::size_t colon = line.find(':');
        const std::string name = line.substr(0, colon);
        const std::string lowerName = Lower(name);
        out->hasAccept = out->hasAccept || lowerName == "accept";
        out->hasExpect = out->hasExpect || lowerName == "expect";
        out->hasContentType = out->hasContentType || lowerName == "content-type";
        const bool emptyValue = line.find_first_not_of(" \t", colon + 1) == std::string::npos;
        out->lines.push_back(emptyValue ? name + ";" : line);
    }
    return true;
}

// Answers are read into a buffer each thread keeps between exchanges: grown from nothing for
// every answer, a large body takes its memory afresh from the system each time (the allocator
// hands it back after use), where the threads of a process wait on each other. Beyond
// kKeptBodyBytes it is given back after use.
constexpr std::size_t kKeptBodyBytes = std::size_t{1} << 20;

// The string is stored empty, and only its capacity is of use. SendRequest borrows it by swapping,
// and State's destructor swaps a larger one back.
std::string& ThreadKeptBody() {
    thread_local std::string kept;
    return kept;
}

struct SlistDeleter {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
struct EasyDeleter {
    void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

}  // namespace

// Holds what the steps pass to each other. Open succeeds only at kNothing and the stage never
// returns there, so one object serves one exchange.
struct HttpClient::State {
    Stage stage = kNothing;
    HttpStep failed = HttpStep::kNone;
    HttpError error;
    // A failure after the request went out, reported by its own step.
    HttpStep pending = HttpStep::kNone;
    HttpError pendingError;

    std::unique_ptr<CURL, EasyDeleter> curl;
    std::string userAgent;
    HttpProxyMode proxy = HttpProxyMode::kSystem;
    // Milliseconds for resolving, connecting, sending and receiving, in the order Transfer::Limit
    // reads them; 0 means no limit. The last one covers both waiting for the answer and reading
    // its body.
    int limits[4] = {kDefaultResolveMs, kDefaultConnectMs, kDefaultSendMs, kDefaultReceiveMs};
    std::string host;  // as it stands in a URL
    unsigned short port = 0;
    std::string method;
    std::string target;
    bool secure = false;
    ClientCertificateRequest certificateRequest = ClientCertificateRequest::kFail;
    std::size_t bodyLimit = kDefaultBodyLimit;

    std::string head;
    std::string statusCode;
    std::string statusText;
    bool hasStatus = false;
    std::string body;

    // The body's buffer (or the caller's, when ReadData swapped them) stays with the thread.
    ~State() {
        std::string& kept = ThreadKeptBody();
        // A buffer above 1 MiB is freed with the State. A smaller one is kept if it is larger than
        // the thread's present buffer, which then ends up in body and is freed instead.
        if (body.capacity() <= kKeptBodyBytes && body.capacity() > kept.capacity()) {
            body.clear();
            body.swap(kept);
        }
    }
};

namespace {

// What the callbacks of one transfer share. Callbacks never let an exception into libcurl.
struct Transfer {
    HttpClient::State* state = nullptr;
    CURL* curl = nullptr;
    Phase phase = Phase::kResolve;
    std::int64_t phaseStart = 0;
    std::int64_t lastActivity = 0;
    std::size_t bodyToSend = 0;
    std::size_t bodySent = 0;
    bool headSent = false;
    bool tunnel = false;
    std::vector<curl_socket_t> sockets;  // opened for this transfer and not yet closed

    // A callback can only tell libcurl to stop, so the reason is noted in these fields and
    // SendRequest builds the error from them.
    bool timedOut = false;
    Phase timedOutPhase = Phase::kResolve;
    int timedOutAfterMs = 0;
    bool certificateRefused = false;
    std::string caError;
    bool headTooLong = false;
    bool bodyTooLong = false;
    bool outOfMemory = false;

    std::string block;        // the answer head being read
    std::string blockCode;
    std::string blockText;
    bool finalHead = false;

    // Phases only move forward. When libcurl opens a second socket to try another address,
    // OnOpenSocket asks for kConnect again, and ignoring that keeps the connect clock running from
    // the first attempt.
    void Enter(Phase next, std::int64_t now) {
        if (next <= phase) return;
        phase = next;
        phaseStart = lastActivity = now;
    }
    int Limit(Phase p) const {
        switch (p) {
            case Phase::kResolve: return state->limits[0];
            case Phase::kConnect: return state->limits[1];
            case Phase::kSend: return state->limits[2];
            default: return state->limits[3];
        }
    }
};

curl_socket_t OnOpenSocket(void* user, curlsocktype, curl_sockaddr* address) {
    Transfer* t = static_cast<Transfer*>(user);
    t->Enter(Phase::kConnect, NowMillis());
    const curl_socket_t fd = socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd != CURL_SOCKET_BAD) {
        // push_back may throw, and an exception must not pass through libcurl's C code. The socket
        // is closed here because libcurl will never learn of it.
        try {
            t->sockets.push_back(fd);
        } catch (const std::bad_alloc&) {
            close(fd);
            return CURL_SOCKET_BAD;
        }
    }
    return fd;
}

int OnCloseSocket(void* user, curl_socket_t fd) {
    Transfer* t = static_cast<Transfer*>(user);
    // Forgotten before the close, because the system may give the same number to another file at
    // once and TcpConnected would then ask about that one.
    t->sockets.erase(std::remove(t->sockets.begin(), t->sockets.end(), fd), t->sockets.end());
    return close(fd);
}

// Whether one of the transfer's sockets has its TCP connection; libcurl's own connect time
// only counts once the TLS handshake is done as well.
bool TcpConnected(const Transfer& t) {
    for (curl_socket_t fd : t.sockets) {
        sockaddr_storage peer{};
        socklen_t length = sizeof peer;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &length) == 0) return true;
    }
    return false;
}

// libcurl calls this regularly, also while nothing arrives, which makes it the place where the
// limits are enforced. A nonzero return ends the transfer. With a 30000 ms send limit and the last
// byte sent at 100000, the first call at or after 130000 stops it.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    Transfer* t = static_cast<Transfer*>(user);
    const std::int64_t now = NowMillis();
    // From here on the TLS handshake runs under the send limit, not the connect limit.
    if (t->phase == Phase::kConnect && TcpConnected(*t)) t->Enter(Phase::kSend, now);
    const int limit = t->Limit(t->phase);
    // The first two phases are bounded as a whole, the others from the last byte that moved.
    const std::int64_t since = t->phase <= Phase::kConnect ? t->phaseStart : t->lastActivity;
    if (limit > 0 && now - since >= limit) {
        t->timedOut = true;
        t->timedOutPhase = t->phase;
        t->timedOutAfterMs = limit;
        return 1;
    }
    return 0;
}

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    const std::int64_t now = NowMillis();
    if (type == CURLINFO_HEADER_OUT) {
        // The tunnel request to a proxy is not the bank's request.
        if (t->tunnel && size >= 8 && std::memcmp(data, "CONNECT ", 8) == 0) return 0;
        t->Enter(Phase::kSend, now);
        t->headSent = true;
        t->lastActivity = now;
    } else if (type == CURLINFO_DATA_OUT) {
        t->bodySent += size;
        t->lastActivity = now;
    } else {
        return 0;
    }
    // A request without a body has bodyToSend 0 and starts waiting for the answer as soon as its
    // head is out.
    if (t->headSent && t->bodySent >= t->bodyToSend) t->Enter(Phase::kReceive, now);
    return 0;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::int64_t now = NowMillis();
    // A server may answer before it has read the whole body, so the first header line ends the
    // send phase whatever the counters say.
    t->Enter(Phase::kReceive, now);
    t->lastActivity = now;
    if (t->finalHead) return n;  // trailers of a chunked body
    try {
        std::string line(data, n);
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
        // A status line starts a new head and drops an interim one. "HTTP/1.1 200 OK" has blanks
        // at 8 and 12, giving "200" and "OK"; "HTTP/1.1 204" has no second blank and leaves the
        // text empty.
        if (line.compare(0, 5, "HTTP/") == 0) {
            t->block.clear();
            const std::size_t sp1 = line.find(' ');
            const std::size_t sp2 = sp1 == std::string::npos ? std::string::npos : line.find(' ', sp1 + 1);
            t->blockCode = sp1 == std::string::npos ? "" : line.substr(sp1 + 1, sp2 == std::string::npos ? std::string::npos : sp2 - sp1 - 1);
            t->blockText = sp2 == std::string::npos ? "" : line.substr(sp2 + 1);
        }
        if (t->block.size() + line.size() + 2 > kMaxHeadBytes) {
            t->headTooLong = true;
            return 0;
        }
        t->block += line;
        t->block += "\r\n";
        // An interim 1xx answer is followed by the real one.
        if (line.empty() && !t->blockCode.empty() && t->blockCode[0] != '1') {
            // State gets the head only when its closing empty line has come, so hasStatus also
            // means that the head is complete.
            t->finalHead = true;
            t->state->head = t->block;
            t->state->statusCode = t->blockCode;
            t->state->statusText = t->blockText;
            t->state->hasStatus = true;
            t->Enter(Phase::kRead, now);
        }
        return n;
    } catch (const std::bad_alloc&) {
        t->outOfMemory = true;
        return 0;
    }
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    const size_t n = size * count;
    const std::int64_t now = NowMillis();
    t->Enter(Phase::kRead, now);
    t->lastActivity = now;
    // The chunk that would pass the limit is dropped whole, but earlier chunks stay in the body:
    // with a limit of 10 and 8 bytes held, 2 more fit and 3 stop the transfer.
    if (t->state->body.size() + n > t->state->bodyLimit) {
        t->bodyTooLong = true;
        return 0;
    }
    try {
        t->state->body.append(data, n);
        return n;
    } catch (const std::bad_alloc&) {
        t->outOfMemory = true;
        return 0;
    }
}

// OpenSSL calls this when the server asks for a client certificate. 1 goes on without one, and 0
// breaks the handshake off, after which SendRequest explains it through certificateRefused.
int OnCertificateRequest(SSL*, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    if (t->state->certificateRequest == ClientCertificateRequest::kContinueWithout) return 1;
    t->certificateRefused = true;
    return 0;
}

CURLcode OnSslContext(CURL*, void* context, void* user) {
    Transfer* t = static_cast<Transfer*>(user);
    SSL_CTX* ctx = static_cast<SSL_CTX*>(context);
    // Added to the system store that libcurl has already loaded, never in its place.
    const std::string caFile = GetSetting(kCaFileSetting);
    if (!caFile.empty() && SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) != 1) {
        char reason[256] = {};
        ERR_error_string_n(ERR_get_error(), reason, sizeof reason);
        ERR_clear_error();
        t->caError = std::string("无法读取") + kCaFileSetting + "所指的CA证书文件" + caFile + ": " + reason;
        return CURLE_SSL_CACERT_BADFILE;
    }
    SSL_CTX_set_cert_cb(ctx, OnCertificateRequest, t);
    return CURLE_OK;
}

const char* TimeoutText(Phase phase) {
    switch (phase) {
        case Phase::kResolve: return "解析服务器名称超时";
        case Phase::kConnect: return "连接服务器超时";
        case Phase::kSend: return "发送请求超时";
        case Phase::kReceive: return "等待应答超时";
        default: return "读取应答数据超时";
    }
}

HttpStep StepOf(Phase phase) {
    switch (phase) {
        case Phase::kReceive: return HttpStep::kReceiveResponse;
        case Phase::kRead: return HttpStep::kReadData;
        default: return HttpStep::kSendRequest;
    }
}

}  // namespace

HttpClient::HttpClient() : m_state(new State) {}
HttpClient::~HttpClient() = default;

const HttpError& HttpClient::Error() const { return m_state->error; }
HttpStep HttpClient::FailedStep() const { return m_state->failed; }

// The recorded step makes Ready refuse the steps that follow, so the first error stays readable.
// The text is masked here, so callers may put URLs into it.
bool HttpClient::Fail(HttpStep step, int code, const std::string& text) {
    m_state->failed = step;
    m_state->error.code = code;
    m_state->error.text = MaskUrlCredentials(text);
    return false;
}

bool HttpClient::Ready(HttpStep step) {
    if (m_state->failed != HttpStep::kNone) return false;
    // The queries and ReadData are not listed in the switch and so need a received answer:
    // QueryStatusCode straight after SendRequest finds kSent below kReceived and fails. A wrong
    // order is itself recorded as the failure.
    Stage needed = kReceived;
    switch (step) {
        case HttpStep::kOpen: needed = kNothing; break;
        case HttpStep::kSetTimeouts:
        case HttpStep::kConnect: needed = kOpened; break;
        case HttpStep::kOpenRequest: needed = kConnected; break;
        case HttpStep::kSendRequest: needed = kRequestOpened; break;
        case HttpStep::kReceiveResponse: needed = kSent; break;
        default: break;
    }
    const bool tooEarly = m_state->stage < needed;
    const bool tooLate = (step == HttpStep::kOpen && m_state->stage != kNothing) ||
                         (step == HttpStep::kSetTimeouts && m_state->stage >= kSent);
    if (tooEarly || tooLate) return Fail(step, 0, "HTTP交互步骤次序错误");
    return true;
}

bool HttpClient::Open(const std::string& userAgent, HttpProxyMode proxy) {
    if (!Ready(HttpStep::kOpen)) return false;
    if (HasControl(userAgent, true)) return Fail(HttpStep::kOpen, 0, "User-Agent含有回车、换行或控制字符");
    StartLibcurl();
    m_state->curl.reset(curl_easy_init());
    if (!m_state->curl) return Fail(HttpStep::kOpen, CURLE_FAILED_INIT, "无法创建HTTP会话");
    m_state->userAgent = userAgent;
    m_state->proxy = proxy;
    m_state->stage = kOpened;
    return true;
}

bool HttpClient::SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs) {
    if (!Ready(HttpStep::kSetTimeouts)) return false;
    const int values[4] = {resolveMs, connectMs, sendMs, receiveMs};
    // All four are checked before the first is stored, so a refused call leaves the old limits
    // whole. Zero is accepted.
    for (int value : values) {
        if (value < 0) {
            return Fail(HttpStep::kSetTimeouts, 0, "超时时间" + std::to_string(value) + "毫秒无效");
        }
    }
    std::copy(values, values + 4, m_state->limits);
    return true;
}

bool HttpClient::Connect(const std::string& host, unsigned short port) {
    if (!Ready(HttpStep::kConnect)) return false;
    const std::string urlHost = UrlHost(host);
    if (urlHost.empty()) {
        return Fail(HttpStep::kConnect, 0, "服务器地址[" + MaskUrlCredentials(host) + "]不是有效的主机名或IP地址");
    }
    m_state->host = urlHost;
    m_state->port = port;
    m_state->stage = kConnected;
    return true;
}

bool HttpClient::OpenRequest(const std::string& method, const std::string& target, bool secure) {
    if (!Ready(HttpStep::kOpenRequest)) return false;
    if (method != "GET" && method != "POST") {
        return Fail(HttpStep::kOpenRequest, 0, "不支持的HTTP请求方法" + MaskUrlCredentials(method));
    }
    // Sent as given, so it must not end the request line or split it.
    for (unsigned char c : target) {
        if (c <= 0x20 || c == 0x7F) return Fail(HttpStep::kOpenRequest, 0, "请求路径含有空格、回车、换行或控制字符");
    }
    m_state->method = method;
    m_state->target = target.empty() ? "/" : target;
    m_state->secure = secure;
    m_state->stage = kRequestOpened;
    return true;
}

// Neither this nor SetBodyLimit checks the stage; the values are read during the transfer, so they
// must be set before SendRequest.
void HttpClient::SetClientCertificateRequest(ClientCertificateRequest what) { m_state->certificateRequest = what; }

void HttpClient::SetBodyLimit(std::size_t bytes) { m_state->bodyLimit = bytes; }

bool HttpClient::SendRequest(const std::string& headers, const std::string& body) {
    if (!Ready(HttpStep::kSendRequest)) return false;
    State& s = *m_state;
    HeaderLines lines;
    std::string headerError;
    if (!ReadHeaderBlock(headers, &lines, &headerError)) return Fail(HttpStep::kSendRequest, 0, headerError);

    const bool post = s.method == "POST";
    const bool withBody = post || !body.empty();
    // A name with nothing after the colon makes libcurl leave out the header it would add by
    // itself. Without this it would send an Accept of its own, a form Content-Type with a body,
    // and for larger bodies an Expect that waits for the server's consent.
    if (!lines.hasAccept) lines.lines.push_back("Accept:");
    if (!lines.hasExpect) lines.lines.push_back("Expect:");
    if (withBody && !lines.hasContentType) lines.lines.push_back("Content-Type:");
    std::unique_ptr<curl_slist, SlistDeleter> list;
    for (const std::string& line : lines.lines) {
        curl_slist* next = curl_slist_append(list.get(), line.c_str());
        if (!next) return Fail(HttpStep::kSendRequest, CURLE_OUT_OF_MEMORY, "内存不足");
        // next is the head of the same list, so it must be released before reset, which would
        // otherwise free it. If the append fails, list still owns the old lines.
        list.release();
        list.reset(next);
    }

    const std::string base = (s.secure ? "https://" : "http://") + s.host +
                             (s.port != 0 ? ":" + std::to_string(s.port) : std::string());
    const std::string proxy = s.proxy == HttpProxyMode::kSystem ? EnvironmentProxy(s.secure, s.host) : "";
    // A proxy of plain requests needs the absolute form of the target.
    const std::string target = !proxy.empty() && !s.secure ? base + s.target : s.target;

    Transfer t;
    t.state = &s;
    t.curl = s.curl.get();
    t.bodyToSend = withBody ? body.size() : 0;
    t.tunnel = !proxy.empty() && s.secure;
    t.phaseStart = t.lastActivity = NowMillis();
    char errorText[CURL_ERROR_SIZE] = {};

    CURL* curl = s.curl.get();
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(curl, CURLOPT_URL, (base + "/").c_str());
    curl_easy_setopt(curl, CURLOPT_REQUEST_TARGET, target.c_str());
    // An empty string switches off libcurl's own proxy lookup in the environment, and the empty
    // NOPROXY below does the same for its exemption list, as EnvironmentProxy has already decided
    // both.
    curl_easy_setopt(curl, CURLOPT_PROXY, proxy.c_str());
    curl_easy_setopt(curl, CURLOPT_NOPROXY, "");
    curl_easy_setopt(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_FUNCTION, OnSslContext);
    curl_easy_setopt(curl, CURLOPT_SSL_CTX_DATA, &t);
    if (!s.userAgent.empty()) curl_easy_setopt(curl, CURLOPT_USERAGENT, s.userAgent.c_str());
    curl_easy_setopt(curl, CURLOPT_HTTPHEADER, list.get());
    if (withBody) {
        curl_easy_setopt(curl, CURLOPT_POST, 1L);
        // The explicit size lets the body contain zero bytes. libcurl does not copy the data,
        // which is why body must live until the transfer ends.
        curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
        if (!post) curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, "GET");
    } else {
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
    }
    // libcurl's own limit covers name, connection and handshake together; the callbacks keep
    // each phase to its own.
    const bool unlimited = std::find(s.limits, s.limits + 3, 0) != s.limits + 3;
    // With the default limits the sum is 30000 + 60000 + 30000 = 120000. Zero would make libcurl
    // fall back to its own default limit, so a very large number stands for no limit.
    const long connectLimit = unlimited ? LONG_MAX / 2 : static_cast<long>(s.limits[0]) + s.limits[1] + s.limits[2];
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, connectLimit);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETFUNCTION, OnOpenSocket);
    curl_easy_setopt(curl, CURLOPT_OPENSOCKETDATA, &t);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETFUNCTION, OnCloseSocket);
    curl_easy_setopt(curl, CURLOPT_CLOSESOCKETDATA, &t);
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
    // The debug stream is how libcurl tells which bytes of the request have gone out.
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, &t);
    curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);

    s.body.clear();
    // Takes over the thread's larger buffer, so a body that fits needs no new memory.
    if (s.body.capacity() < ThreadKeptBody().capacity()) s.body.swap(ThreadKeptBody());
    const CURLcode rc = curl_easy_perform(curl);
    // The handle points into this frame (callback data, header list, error buffer); closing
    // its connection may still call back, so it goes while they live.
    s.curl.reset();
    // Set even when the transfer failed, because the request may have gone out and ReceiveResponse
    // has to be callable to report it.
    s.stage = kSent;
    if (rc == CURLE_OK && !s.hasStatus) {
        s.pending = HttpStep::kReceiveResponse;
        s.pendingError = {CURLE_WEIRD_SERVER_REPLY, "应答没有状态行"};
    } else if (rc != CURLE_OK) {
        HttpStep step = StepOf(t.phase);
        HttpError error{rc, errorText[0] ? errorText : curl_easy_strerror(rc)};
        // What the callbacks noted comes before libcurl's own result, which alone would not tell
        // the cause. A time-out uses the phase in which it struck.
        if (t.timedOut) {
            step = StepOf(t.timedOutPhase);
            error = {CURLE_OPERATION_TIMEDOUT,
                     std::string(TimeoutText(t.timedOutPhase)) + "(" + std::to_string(t.timedOutAfterMs) + "毫秒)"};
        } else if (t.certificateRefused) {
            step = HttpStep::kSendRequest;
            error.text = "服务器要求客户端证书，未提供证书";
        } else if (!t.caError.empty()) {
            step = HttpStep::kSendRequest;
            error.text = t.caError;
        } else if (t.outOfMemory) {
            error = {CURLE_OUT_OF_MEMORY, "内存不足"};
        } else if (t.headTooLong) {
            step = HttpStep::kReceiveResponse;
            error.text = "应答头超过" + std::to_string(kMaxHeadBytes) + "字节";
        } else if (t.bodyTooLong) {
            step = HttpStep::kReadData;
            error.text = "应答数据超过" + std::to_string(s.bodyLimit) + "字节";
        }
        while (!error.text.empty() && (error.text.back() == '\n' || error.text.back() == '\r')) {
            error.text.pop_back();
        }
        // Only failures up to the sending are reported now. If the server hangs up while its
        // answer is awaited, SendRequest returns true and ReceiveResponse fails with the stored
        // error.
        if (step == HttpStep::kSendRequest) return Fail(step, error.code, error.text);
        // A body that broke off still came with a whole head.
        if (step == HttpStep::kReadData && !s.hasStatus) step = HttpStep::kReceiveResponse;
        s.pending = step;
        s.pendingError = error;
        s.pendingError.text = MaskUrlCredentials(error.text);
    }
    return true;
}

bool HttpClient::ReceiveResponse() {
    if (!Ready(HttpStep::kReceiveResponse)) return false;
    // Nothing is waited for here. A pending kReadData error passes, so head and status can still
    // be queried before ReadData reports it.
    if (m_state->pending == HttpStep::kReceiveResponse) {
        return Fail(HttpStep::kReceiveResponse, m_state->pendingError.code, m_state->pendingError.text);
    }
    m_state->stage = kReceived;
    return true;
}

bool HttpClient::QueryHeaders(std::string& headers, std::size_t bufferBytes) {
    if (!Ready(HttpStep::kQueryHeaders)) return false;
    // 0 means no bound. Like other failures this one is final: ReadData fails after it as well.
    if (bufferBytes != 0 && m_state->head.size() > bufferBytes) {
        // The platform's query fails the same way when the caller's buffer is too small.
        return Fail(HttpStep::kQueryHeaders, 0,
                    "应答头共" + std::to_string(m_state->head.size()) + "字节，超过" + std::to_string(bufferBytes) +
                        "字节的缓冲区");
    }
    headers = m_state->head;
    return true;
}

bool HttpClient::QueryStatusCode(std::string& code) {
    if (!Ready(HttpStep::kQueryStatus)) return false;
    if (!m_state->hasStatus) return Fail(HttpStep::kQueryStatus, 0, "应答没有状态行");
    code = m_state->statusCode;
    return true;
}

bool HttpClient::QueryStatusText(std::string& text) {
    if (!Ready(HttpStep::kQueryStatus)) return false;
    if (!m_state->hasStatus) return Fail(HttpStep::kQueryStatus, 0, "应答没有状态行");
    text = m_state->statusText;
    return true;
}

bool HttpClient::ReadData(std::string& data) {
    if (!Ready(HttpStep::kReadData)) return false;
    // An empty string takes the body without a copy and leaves its own buffer to State, whose
    // destructor may keep it for the thread.
    if (data.empty()) {
        data.swap(m_state->body);
    } else {
        data += m_state->body;
    }
    m_state->body.clear();
    // What arrived is handed over before the failure is reported, so a cut-off body is there
    // although the call returns false.
    if (m_state->pending == HttpStep::kReadData) {
        return Fail(HttpStep::kReadData, m_state->pendingError.code, m_state->pendingError.text);
    }
    return true;
}

bool SplitHttpUrl(const std::string& url, HttpUrl* out, std::string* error) {
    auto refuse = [error](const std::string& why) {
        if (error) *error = why;
        return false;
    };
    if (HasControl(url, false)) return refuse("URL含有回车、换行或控制字符");
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos) return refuse("URL缺少协议名");
    const std::string scheme = Lower(url.substr(0, schemeEnd));
    if (scheme != "http" && scheme != "https") return refuse("不支持的协议" + url.substr(0, schemeEnd));
    HttpUrl parts;
    parts.secure = scheme == "https";
    const std::size_t authorityBegin = schemeEnd + 3;
    std::size_t authorityEnd = url.find_first_of("/?#", authorityBegin);
    if (authorityEnd == std::string::npos) authorityEnd = url.size();
    std::string authority = url.substr(authorityBegin, authorityEnd - authorityBegin);
    // The last "@" ends the user information and the first colon divides it, so "u:p@s:s@host" has
    // the password "p@s:s". Percent codes are left as they are.
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        const std::string info = authority.substr(0, at);
        const std::size_t colon = info.find(':');
        parts.user = info.substr(0, colon);
        if (colon != std::string::npos) parts.password = info.substr(colon + 1);
        authority.erase(0, at + 1);
    }
    std::string portText;
    // An IPv6 address has colons of its own, so the port is looked for only after the closing
    // bracket. The host is stored without brackets, and UrlHost adds them again.
    if (!authority.empty() && authority.front() == '[') {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) return refuse("URL的主机地址缺少\"]\"");
        parts.host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return refuse("URL的主机地址后有多余字符");
        if (!rest.empty()) portText = rest.substr(1);
    } else {
        const std::size_t colon = authority.rfind(':');
        parts.host = authority.substr(0, colon);
        if (colon != std::string::npos) portText = authority.substr(colon + 1);
    }
    if (parts.host.empty()) return refuse("URL中没有主机名");
    if (!portText.empty()) {
        // Five digits at most keep strtol from overflowing; "99999" gets past this and fails the
        // range check. An empty port, as in "host:", counts as none.
        if (portText.size() > 5 || portText.find_first_not_of("0123456789") != std::string::npos) {
            return refuse("URL的端口" + portText + "无效");
        }
        const long port = std::strtol(portText.c_str(), nullptr, 10);
        if (port < 1 || port > 65535) return refuse("URL的端口" + portText + "无效");
        parts.port = static_cast<unsigned short>(port);
    }
    std::string rest = url.substr(authorityEnd);
    rest = rest.substr(0, rest.find('#'));  // a fragment never goes to the server
    // A query may follow the host directly: "?x=1" becomes "/?x=1".
    if (rest.empty() || rest.front() != '/') rest.insert(0, "/");
    parts.pathAndQuery = rest;
    if (out) *out = parts;
    return true;
}

// Returns an empty string for a good line, otherwise words that ReadHeaderBlock puts after the
// line number. A blank before the colon is refused, because a blank is no token character.
std::string HeaderLineFault(const std::string& line) {
    if (HasControl(line, true)) return "含有回车、换行或控制字符";
    const std::size_t colon = line.find(':');
    const std::string name = colon == std::string::npos ? std::string() : line.substr(0, colon);
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return IsTokenChar(c); })) {
        return "不是\"名称: 值\"的形式";
    }
    return "";
}

std::string MaskUrlCredentials(const std::string& text) {
    // Control characters first, so that what ends a URL here is the same on every pass.
    std::string shown;
    shown.reserve(text.size());
    for (unsigned char c : text) {
        if (IsControl(c, false)) {
            shown += Hex2(c);
        } else {
            shown += static_cast<char>(c);
        }
    }
    return MaskUrlUserInfo(shown);
}

std::string MaskUrlUserInfo(const std::string& text) {
    std::size_t marker = text.find("://");
    if (marker == std::string::npos) return text;
    std::string masked;
    masked.reserve(text.size());
    std::size_t pos = 0;
    for (; marker != std::string::npos; marker = text.find("://", pos)) {
        const std::size_t begin = marker + 3;
        // A blank or control character ends the URL too: a line break must not let the
        // search for "@" run on into the next line.
        std::size_t end = begin;
        while (end < text.size() && !IsControl(static_cast<unsigned char>(text[end]), false) &&
               std::strchr("/?# \"'<>()[]", text[end]) == nullptr) {
            ++end;
        }
        // Brackets may start an IPv6 host: the user information ends before them anyway. The
        // "@" is looked for in this URL only, so a long text is read once.
        std::size_t at = end;
        while (at > begin && text[at - 1] != '@') --at;
        at = at > begin ? at - 1 : std::string::npos;
        masked.append(text, pos, begin - pos);
        if (at != std::string::npos) {
            masked += "***";
            pos = at;
        } else {
            pos = begin;
        }
    }
    masked.append(text, pos, std::string::npos);
    return masked;
}

// Swapping with a temporary frees the memory, which clear() would keep. It affects only the
// calling thread.
void ReleaseThreadHttpBuffer() { std::string().swap(ThreadKeptBody()); }

std::string EscapeUnsafePathBytes(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        // "%" is not in the list, so codes already present stay: "/a b%20c" becomes "/a%20b%20c".
        // The result holds none of the bytes that OpenRequest refuses.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) {
            out += Hex2(c);
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

}  // namespace platform
