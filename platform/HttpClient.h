#pragma once
#include <cstddef>
#include <memory>
#include <string>

namespace platform {

// Where an HTTP exchange stopped. The network work (name resolution, TCP connect, TLS
// handshake with the peer's certificate checks) happens while the request is sent, as on the
// platform the connectors were written for, so a refused connection or a rejected
// certificate is a failure of kSendRequest.
enum class HttpStep {
    kNone,             // no failure
    kOpen,             // the session settings (user agent) cannot be used
    kSetTimeouts,      // a time-out is negative
    kConnect,          // the server name or port cannot be used; nothing was sent
    kOpenRequest,      // the method or the path cannot be used
    kSendRequest,      // headers refused, or resolve, connect, handshake or send failed or timed out
    kReceiveResponse,  // no complete answer head arrived in time, or the peer sent none
    kQueryHeaders,     // the answer head does not fit the caller's buffer
    kReadData,         // the body broke off, timed out or outgrew the body limit
    kQueryStatus,      // no status line to read
};

enum class HttpProxyMode {
    kSystem,  // the environment's http_proxy, https_proxy, all_proxy and no_proxy
    kNone,    // always direct
};

// What the exchange does when a TLS server asks for a client certificate; none is ever
// presented.
enum class ClientCertificateRequest {
    kFail,             // the handshake fails, as the platform did unless told otherwise
    kContinueWithout,  // the server decides whether to go on without one
};

// The reason of a failed step: code is libcurl's (CURLcode), or 0 for a refusal of this layer
// (bad input, limits), in which case text alone says why. Credentials in URLs are masked.
struct HttpError {
    int code = 0;
    std::string text;
};

// One HTTP/1.1 request and its answer over libcurl, in the steps the connectors follow:
//   Open -> SetTimeouts -> Connect -> OpenRequest -> SendRequest -> ReceiveResponse ->
//   QueryHeaders / QueryStatusCode / QueryStatusText / ReadData.
// Each step answers false with Error() filled when it fails, and fails without effect when an
// earlier step failed or was skipped. SendRequest carries out the whole exchange; a failure
// after the request went out is reported by the step it belongs to (ReceiveResponse or
// ReadData). Nothing is added to the request beyond Host, Content-Length (whenever there is a
// body, and for every POST) and the user agent when one is given: no Accept, Expect or
// Content-Type of libcurl's own. Redirects are not followed. TLS peers are always verified
// (chain against the system store plus the PEM bundle in NORVABANK_CA_FILE when set, and the
// host name); there is no way to turn that off. One object serves one exchange on one thread;
// distinct objects may run on distinct threads at once.
class HttpClient {
public:
    HttpClient();
    ~HttpClient();
    HttpClient(const HttpClient&) = delete;
    HttpClient& operator=(const HttpClient&) = delete;

    // userAgent empty: no User-Agent line. One line of text: no control characters.
    bool Open(const std::string& userAgent, HttpProxyMode proxy);
    // Milliseconds: resolve the name, open the TCP connection, each send (TLS handshake
    // included) and each wait for answer bytes; 0 waits without a limit of its own. A
    // negative value fails. Without this step: 30000, 60000, 30000, 180000.
    bool SetTimeouts(int resolveMs, int connectMs, int sendMs, int receiveMs);
    // host: a name, a dotted IPv4 address or an IPv6 address (with or without brackets).
    // port 0: 80, or 443 for a secure request.
    bool Connect(const std::string& host, unsigned short port);
    // method "GET" or "POST"; target sent exactly as given in the request line (empty: "/"),
    // so it may hold no blank and no control character.
    bool OpenRequest(const std::string& method, const std::string& target, bool secure);
    // Before SendRequest; kFail unless set.
    void SetClientCertificateRequest(ClientCertificateRequest what);
    // Largest body kept before the exchange fails at kReadData; 256 MiB unless set.
    void SetBodyLimit(std::size_t bytes);
    // headers: header lines, each "Name: value" ended by CR LF (the last CR LF may be left
    // out), sent in this order; a line that is empty inside the block, holds a lone CR or LF
    // or another control character than tab, or is no "Name: value" fails before anything is
    // sent. body: sent whenever it is not empty, also with GET.
    bool SendRequest(const std::string& headers, const std::string& body);
    bool ReceiveResponse();
    // The answer's status line and header lines, each ended by CR LF, then an empty line (the
    // last answer when interim 1xx answers came first). Fails when bufferBytes is not 0 and the
    // block is longer than bufferBytes.
    bool QueryHeaders(std::string& headers, std::size_t bufferBytes);
    bool QueryStatusCode(std::string& code);
    bool QueryStatusText(std::string& text);
    // Appends the body that arrived (on a kReadData failure, what arrived before it).
    bool ReadData(std::string& data);

    const HttpError& Error() const;
    HttpStep FailedStep() const;

    struct State;  // what the transfer's callbacks fill in; opaque outside HttpClient.cpp

private:
    bool Fail(HttpStep step, int code, const std::string& text);
    bool Ready(HttpStep step);
    std::unique_ptr<State> m_state;
};

// Parts of an absolute http or https URL. The scheme is compared without regard to case.
struct HttpUrl {
    bool secure = false;
    std::string host;           // without brackets for IPv6
    unsigned short port = 0;    // 0 when the URL gives none
    std::string user;           // user information, never sent by this layer
    std::string password;
    std::string pathAndQuery;   // from the first "/" up to a "#"; "/" when empty
};

// Empty when line is one header line as SendRequest takes it ("Name: value", the name a token,
// no control character but tab), else why not: "含有回车、换行或控制字符" or
// "不是\"名称: 值\"的形式".
std::string HeaderLineFault(const std::string& line);

// False with the reason in *error (when given) for another scheme, an empty host, a port
// that is no number from 1 to 65535, or a control character anywhere.
bool SplitHttpUrl(const std::string& url, HttpUrl* out, std::string* error);

// text with the user information of every "scheme://user:password@" replaced by "***", and
// control characters shown as %XX, fit for a one-line failure text.
std::string MaskUrlCredentials(const std::string& text);
// The same masking of user information with everything else, line breaks included, left as
// it is: for texts of several lines such as log entries.
std::string MaskUrlUserInfo(const std::string& text);

// Percent-encodes the bytes of a URL path that cannot stand in a request line as they are
// (blanks, quotes, <, >, \, ^, `, {, |, } and bytes from 0x80); "%" and everything else stays.
std::string EscapeUnsafePathBytes(const std::string& path);

// Frees the answer buffer the calling thread keeps between exchanges, as a host thread's
// Release gives back what it holds.
void ReleaseThreadHttpBuffer();

}  // namespace platform
