#include "platform/HttpClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"
#include "platform/Socket.h"
#include "support/ClosedPort.h"

namespace {

using platform::HttpClient;
using platform::HttpStep;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// Proxies from the machine's environment must not reach the loopback peers.
class HttpClientTest : public ::testing::Test {
protected:
    ScopedEnvironment m_http{"http_proxy", nullptr};
    ScopedEnvironment m_https{"https_proxy", nullptr};
    ScopedEnvironment m_httpsUpper{"HTTPS_PROXY", nullptr};
    ScopedEnvironment m_all{"all_proxy", nullptr};
    ScopedEnvironment m_allUpper{"ALL_PROXY", nullptr};
    ScopedEnvironment m_ca{"NORVABANK_CA_FILE", nullptr};
};

struct Exchange {
    std::string method = "POST";
    std::string target = "/gw";
    std::string headers;
    std::string body;
    std::string userAgent;
    bool secure = false;
    int receiveMs = 5000;
};

// Runs every step up to the wait for the answer; the step that failed, or kNone.
HttpStep RunSteps(HttpClient& http, const std::string& host, int port, const Exchange& e) {
    if (!http.Open(e.userAgent, platform::HttpProxyMode::kSystem)) return http.FailedStep();
    if (!http.SetTimeouts(5000, 5000, 5000, e.receiveMs)) return http.FailedStep();
    if (!http.Connect(host, static_cast<unsigned short>(port))) return http.FailedStep();
    if (!http.OpenRequest(e.method, e.target, e.secure)) return http.FailedStep();
    if (!http.SendRequest(e.headers, e.body)) return http.FailedStep();
    if (!http.ReceiveResponse()) return http.FailedStep();
    return HttpStep::kNone;
}

std::string HostPort(const LoopbackHttpServer& server) { return "127.0.0.1:" + std::to_string(server.Port()); }

struct RequestCase {
    const char* name;
    Exchange exchange;
    std::string expectedHead;  // after the request line and Host
};
void PrintTo(const RequestCase& row, std::ostream* os) { *os << row.name; }

const RequestCase kRequests[] = {
    {"PostCarriesOnlyWhatItIsGiven",
     {"POST", "/a/../gw?x=1&y=%20", "Content-Type: text/xml\r\nConnection: close\r\n", "<req/>", "", false, 5000},
     "Content-Type: text/xml\r\nConnection: close\r\nContent-Length: 6\r\n\r\n<req/>"},
    {"PostWithoutBodyStillSaysItsLength", {"POST", "/", "Connection: close\r\n", "", "", false, 5000},
     "Connection: close\r\nContent-Length: 0\r\n\r\n"},
    {"GetWithABodySendsIt", {"GET", "/q", "Connection: close\r\n", "abc", "", false, 5000},
     "Connection: close\r\nContent-Length: 3\r\n\r\nabc"},
    {"GetWithoutBody", {"GET", "", "Accept: */*\r\n", "", "", false, 5000}, "Accept: */*\r\n\r\n"},
    {"UserAgentWhenGiven", {"GET", "/", "", "", "QLN KPX/1.0", false, 5000}, "User-Agent: QLN KPX/1.0\r\n\r\n"},
    {"EmptyValueIsSentEmpty", {"GET", "/", "X-Empty:\r\nX-B: 2", "", "", false, 5000}, "X-Empty:\r\nX-B: 2\r\n\r\n"},
    {"TrailingLineEndsAreDropped", {"GET", "/", "X-A: 1\r\n\r\n\r\n", "", "", false, 5000}, "X-A: 1\r\n\r\n"},
};

class HttpClientRequestTest : public HttpClientTest, public ::testing::WithParamInterface<RequestCase> {};

TEST_P(HttpClientRequestTest, PeerSeesExactlyTheseBytes) {
    const RequestCase& c = GetParam();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "ok")});
    HttpClient http;
    ASSERT_EQ(HttpStep::kNone, RunSteps(http, "127.0.0.1", server.Port(), c.exchange)) << http.Error().text;
    std::string body;
    EXPECT_TRUE(http.ReadData(body));
    EXPECT_EQ("ok", body);
    const std::string target = c.exchange.target.empty() ? "/" : c.exchange.target;
    EXPECT_EQ(c.exchange.method + " " + target + " HTTP/1.1\r\nHost: " + HostPort(server) + "\r\n" + c.expectedHead,
              server.LastRequest());
}

INSTANTIATE_TEST_SUITE_P(, HttpClientRequestTest, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
    const char* name;
    Exchange exchange;
    std::string host;
    HttpStep step;
    std::string text;
};
void PrintTo(const RefusalCase& row, std::ostream* os) { *os << row.name; }

Exchange With(std::string method, std::string target, std::string headers, std::string userAgent = "") {
    Exchange e;
    e.method = std::move(method);
    e.target = std::move(target);
    e.headers = std::move(headers);
    e.userAgent = std::move(userAgent);
    return e;
}

const RefusalCase kRefusals[] = {
    {"UserAgentWithLineEnd", With("GET", "/", "", "KPX\r\nX-Injected: 1"), "127.0.0.1", HttpStep::kOpen,
     "User-Agent含有回车、换行或控制字符"},
    {"NegativeTimeout", [] { Exchange e; e.receiveMs = -1000; return e; }(), "127.0.0.1", HttpStep::kSetTimeouts,
     "超时时间-1000毫秒无效"},
    {"HostWithBlank", With("GET", "/", ""), "bank example", HttpStep::kConnect, "[bank example]不是有效的主机名"},
    {"HostWithPath", With("GET", "/", ""), "127.0.0.1/evil?", HttpStep::kConnect, "不是有效的主机名"},
    {"HostEmpty", With("GET", "/", ""), "", HttpStep::kConnect, "不是有效的主机名"},
    {"OtherMethod", With("PUT", "/", ""), "127.0.0.1", HttpStep::kOpenRequest, "不支持的HTTP请求方法PUT"},
    {"TargetWithBlank", With("GET", "/a b", ""), "127.0.0.1", HttpStep::kOpenRequest, "请求路径含有空格"},
    {"TargetWithLineEnd", With("GET", "/a\r\nX-Injected: 1", ""), "127.0.0.1", HttpStep::kOpenRequest,
     "请求路径含有空格、回车、换行或控制字符"},
    {"EmptyLineInsideTheHeaders", With("POST", "/", "X-A: 1\r\n\r\nGET /evil HTTP/1.1"), "127.0.0.1",
     HttpStep::kSendRequest, "请求头第2行为空行"},
    {"LoneLineFeed", With("POST", "/", "X-A: 1\nX-Injected: 1"), "127.0.0.1", HttpStep::kSendRequest,
     "请求头第1行含有回车、换行或控制字符"},
    {"LoneCarriageReturn", With("POST", "/", "X-A: 1\r\nX-B: 2\rX"), "127.0.0.1", HttpStep::kSendRequest,
     "请求头第2行含有回车、换行或控制字符"},
    {"ControlCharacter", With("POST", "/", std::string("X-A: \x01", 6)), "127.0.0.1", HttpStep::kSendRequest,
     "请求头第1行含有回车、换行或控制字符"},
    {"NoColon", With("POST", "/", "Connection close"), "127.0.0.1", HttpStep::kSendRequest,
     "请求头第1行不是\"名称: 值\"的形式"},
    {"EmptyName", With("POST", "/", ": value"), "127.0.0.1", HttpStep::kSendRequest, "不是\"名称: 值\"的形式"},
    {"BlankInName", With("POST", "/", "X A: value"), "127.0.0.1", HttpStep::kSendRequest, "不是\"名称: 值\"的形式"},
};

class HttpClientRefusalTest : public HttpClientTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HttpClientRefusalTest, BadPiecesFailTheirStepBeforeAnythingIsSent) {
    const RefusalCase& c = GetParam();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    HttpClient http;
    EXPECT_EQ(c.step, RunSteps(http, c.host, server.Port(), c.exchange));
    EXPECT_EQ(0, http.Error().code);
    EXPECT_THAT(http.Error().text, HasSubstr(c.text));
    // Later steps fail without touching the first failure.
    std::string data = "kept";
    EXPECT_FALSE(http.ReadData(data));
    EXPECT_EQ("kept", data);
    EXPECT_EQ(c.step, http.FailedStep());
    EXPECT_EQ(0, server.Connections());
}

INSTANTIATE_TEST_SUITE_P(, HttpClientRefusalTest, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, StepsOutOfOrderFail) {
    HttpClient http;
    EXPECT_FALSE(http.Connect("127.0.0.1", 80));
    EXPECT_EQ(HttpStep::kConnect, http.FailedStep());
    EXPECT_EQ("HTTP交互步骤次序错误", http.Error().text);
    HttpClient twice;
    EXPECT_TRUE(twice.Open("", platform::HttpProxyMode::kNone));
    EXPECT_FALSE(twice.Open("", platform::HttpProxyMode::kNone));
}

LoopbackHttpServer::Answer Raw(std::string raw) {
    LoopbackHttpServer::Answer answer;
    answer.raw = std::move(raw);
    return answer;
}

struct AnswerFailureCase {
    const char* name;
    LoopbackHttpServer::Answer answer;
    HttpStep step;
    int code;
    std::string text;      // part of the reason
    std::string bodyRead;  // what ReadData still hands over
};
void PrintTo(const AnswerFailureCase& row, std::ostream* os) { *os << row.name; }

LoopbackHttpServer::Answer Delayed(int ms) {
    LoopbackHttpServer::Answer answer = LoopbackHttpServer::Reply(200, "late");
    answer.delayMs = ms;
    return answer;
}

LoopbackHttpServer::Answer PausedInTheBody() {
    LoopbackHttpServer::Answer answer = Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabcdefghij");
    answer.pauseAfterBytes = static_cast<long>(answer.raw.size()) - 7;
    answer.pauseMs = 60000;  // ends early when the server goes
    return answer;
}

LoopbackHttpServer::Answer HangUp() {
    LoopbackHttpServer::Answer answer;
    answer.closeWithoutAnswer = true;
    return answer;
}

const AnswerFailureCase kAnswerFailures[] = {
    {"ClosedWithoutAnswer", HangUp(), HttpStep::kReceiveResponse, 52, "", ""},
    {"NoHttpAnswer", Raw("hello\r\n\r\n"), HttpStep::kReceiveResponse, 1, "", ""},
    {"AnswerTooLate", Delayed(60000), HttpStep::kReceiveResponse, 28, "等待应答超时(300毫秒)", ""},
    {"BodyStalls", PausedInTheBody(), HttpStep::kReadData, 28, "读取应答数据超时(300毫秒)", "abc"},
    {"BodyCutShort", Raw("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nabc"), HttpStep::kReadData, 18, "", "abc"},
};

class HttpClientAnswerFailureTest : public HttpClientTest,
                                    public ::testing::WithParamInterface<AnswerFailureCase> {};

TEST_P(HttpClientAnswerFailureTest, FailureAfterTheRequestBelongsToItsStep) {
    const AnswerFailureCase& c = GetParam();
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({c.answer});
    HttpClient http;
    Exchange e;
    e.body = "<req/>";
    e.receiveMs = 300;
    const HttpStep reached = RunSteps(http, "127.0.0.1", server.Port(), e);
    std::string body;
    if (reached == HttpStep::kNone) {
        EXPECT_FALSE(http.ReadData(body));
        EXPECT_EQ(c.bodyRead, body);
    }
    EXPECT_EQ(c.step, http.FailedStep());
    EXPECT_EQ(c.code, http.Error().code) << http.Error().text;
    EXPECT_THAT(http.Error().text, HasSubstr(c.text));
    EXPECT_EQ(1u, server.Requests().size());
}

INSTANTIATE_TEST_SUITE_P(, HttpClientAnswerFailureTest, ::testing::ValuesIn(kAnswerFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HttpClientTest, LargeBodySentThenTheAnswerTimeOutApplies) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    LoopbackHttpServer::Answer late = LoopbackHttpServer::Reply(200, "late");
    late.delayMs = 60000;  // ends early when the server goes
    server.Script({late});
    HttpClient http;
    Exchange e;
    e.body = std::string(std::size_t{4} << 20, 'b');
    e.receiveMs = 300;
    EXPECT_EQ(HttpStep::kReceiveResponse, RunSteps(http, "127.0.0.1", server.Port(), e));
    EXPECT_EQ("等待应答超时(300毫秒)", http.Error().text);
    ASSERT_EQ(1u, server.Requests().size());
    EXPECT_EQ(e.body.size(), server.LastRequest().size() - server.LastRequest().find("\r\n\r\n") - 4);
}

TEST_F(HttpClientTest, RefusedConnectionFailsTheSendStep) {
    const int closedPort = testsupport::ClosedPort();
    HttpClient http;
    EXPECT_EQ(HttpStep::kSendRequest, RunSteps(http, "127.0.0.1", closedPort, Exchange()));
    EXPECT_EQ(7, http.Error().code) << http.Error().text;
}

TEST_F(HttpClientTest, HandshakeThatNeverEndsTimesOutInTheSendStep) {
    // The system completes the TCP handshake of a listener that never accepts, so the TLS
    // handshake is what waits.
    unsigned short port = 0;
    std::string error;
    platform::UniqueFd listener = platform::ListenTcp("127.0.0.1", 0, &port, &error);
    ASSERT_TRUE(listener) << error;
    HttpClient http;
    ASSERT_TRUE(http.Open("", platform::HttpProxyMode::kNone));
    ASSERT_TRUE(http.SetTimeouts(5000, 5000, 300, 5000));
    ASSERT_TRUE(http.Connect("127.0.0.1", port));
    ASSERT_TRUE(http.OpenRequest("GET", "/", true));
    EXPECT_FALSE(http.SendRequest("", ""));
    EXPECT_EQ(HttpStep::kSendRequest, http.FailedStep());
    EXPECT_EQ(28, http.Error().code);
    EXPECT_EQ("发送请求超时(300毫秒)", http.Error().text);
}

TEST_F(HttpClientTest, AnswerHeadIsTheFinalOneInLineEndForm) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({Raw("HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 404 Not Found Here\nX-Trace: 7\nContent-Length: 2\n\nno")});
    HttpClient http;
    ASSERT_EQ(HttpStep::kNone, RunSteps(http, "127.0.0.1", server.Port(), Exchange())) << http.Error().text;
    const std::string expected = "HTTP/1.1 404 Not Found Here\r\nX-Trace: 7\r\nContent-Length: 2\r\n\r\n";
    std::string head;
    EXPECT_TRUE(http.QueryHeaders(head, expected.size()));
    EXPECT_EQ(expected, head);
    std::string code;
    std::string text;
    EXPECT_TRUE(http.QueryStatusCode(code));
    EXPECT_TRUE(http.QueryStatusText(text));
    EXPECT_EQ("404", code);
    EXPECT_EQ("Not Found Here", text);
    std::string body = "before:";
    EXPECT_TRUE(http.ReadData(body));
    EXPECT_EQ("before:no", body);
    EXPECT_FALSE(http.QueryHeaders(head, expected.size() - 1));
    EXPECT_EQ(HttpStep::kQueryHeaders, http.FailedStep());
    EXPECT_THAT(http.Error().text, HasSubstr("超过" + std::to_string(expected.size() - 1) + "字节的缓冲区"));
}

TEST_F(HttpClientTest, BodyBeyondTheLimitFailsTheReadStep) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "0123456789")});
    HttpClient http;
    http.SetBodyLimit(4);
    ASSERT_EQ(HttpStep::kNone, RunSteps(http, "127.0.0.1", server.Port(), Exchange())) << http.Error().text;
    std::string body;
    EXPECT_FALSE(http.ReadData(body));
    EXPECT_EQ(HttpStep::kReadData, http.FailedStep());
    EXPECT_EQ("应答数据超过4字节", http.Error().text);
}

TEST_F(HttpClientTest, SystemProxyGetsTheAbsoluteTargetUnlessExempt) {
    LoopbackHttpServer proxy;
    ASSERT_TRUE(proxy.Started()) << proxy.StartError();
    proxy.Script({LoopbackHttpServer::Reply(200, "via proxy")});
    ScopedEnvironment http_proxy("http_proxy", ("http://" + HostPort(proxy)).c_str());
    {
        HttpClient http;
        ASSERT_EQ(HttpStep::kNone, RunSteps(http, "bank.example", 8080, With("GET", "/gw?a=1", "")))
            << http.Error().text;
        std::string body;
        EXPECT_TRUE(http.ReadData(body));
        EXPECT_EQ("via proxy", body);
        EXPECT_THAT(proxy.LastRequest(), StartsWith("GET http://bank.example:8080/gw?a=1 HTTP/1.1\r\n"));
    }
    LoopbackHttpServer bank;
    ASSERT_TRUE(bank.Started()) << bank.StartError();
    bank.Script({LoopbackHttpServer::Reply(200, "direct")});
    for (bool exempt : {true, false}) {
        ScopedEnvironment no_proxy("no_proxy", exempt ? "localhost, .example.com,127.0.0.1" : nullptr);
        HttpClient http;
        ASSERT_TRUE(http.Open("", exempt ? platform::HttpProxyMode::kSystem : platform::HttpProxyMode::kNone));
        ASSERT_TRUE(http.Connect("127.0.0.1", static_cast<unsigned short>(bank.Port())));
        ASSERT_TRUE(http.OpenRequest("GET", "/", false));
        ASSERT_TRUE(http.SendRequest("", "")) << http.Error().text;
        ASSERT_TRUE(http.ReceiveResponse()) << http.Error().text;
        std::string body;
        EXPECT_TRUE(http.ReadData(body));
        EXPECT_EQ("direct", body);
    }
    EXPECT_EQ(1u, proxy.Requests().size());
}

class HttpClientTlsTest : public HttpClientTest {
protected:
    void SetUp() override { ASSERT_EQ("", m_peers.Error()); }

    HttpStep Secure(LoopbackHttpServer& server, HttpClient& http, platform::ClientCertificateRequest certificate =
                                                                       platform::ClientCertificateRequest::kFail) {
        server.Script({LoopbackHttpServer::Reply(200, "secure")});
        Exchange e = With("POST", "/pay", "Connection: close\r\n");
        e.secure = true;
        e.body = "<x/>";
        http.SetClientCertificateRequest(certificate);
        return RunSteps(http, "127.0.0.1", server.Port(), e);
    }

    HttpsTestPeers m_peers;
};

TEST_F(HttpClientTlsTest, PeerOfTheExtraBundleIsAccepted) {
    auto server = m_peers.Server({"127.0.0.1"});
    ASSERT_TRUE(server) << m_peers.Error();
    ScopedEnvironment ca("NORVABANK_CA_FILE", m_peers.CaFile().c_str());
    HttpClient http;
    ASSERT_EQ(HttpStep::kNone, Secure(*server, http)) << http.Error().text;
    std::string body;
    EXPECT_TRUE(http.ReadData(body));
    EXPECT_EQ("secure", body);
    EXPECT_EQ("POST /pay HTTP/1.1\r\nHost: " + HostPort(*server) +
                  "\r\nConnection: close\r\nContent-Length: 4\r\n\r\n<x/>",
              server->LastRequest());
}

TEST_F(HttpClientTlsTest, UnverifiedPeersFailTheSendStep) {
    auto unknown = m_peers.Server({"127.0.0.1"}, false);
    auto misnamed = m_peers.Server({"bank.example", "10.9.8.7"});
    ASSERT_TRUE(unknown && misnamed) << m_peers.Error();
    const std::string missing = m_peers.Folder() + "/missing.pem";
    struct Case {
        const char* name;
        const char* caFile;
        LoopbackHttpServer* server;
        int code;
        std::string text;
    } const cases[] = {
        {"UnknownAuthority", m_peers.CaFile().c_str(), unknown.get(), 60, ""},
        {"NoExtraBundle", nullptr, misnamed.get(), 60, ""},
        {"NameNotInTheCertificate", m_peers.CaFile().c_str(), misnamed.get(), 60, "127.0.0.1"},
        {"BundleUnreadable", missing.c_str(), misnamed.get(), 77, "无法读取NORVABANK_CA_FILE所指的CA证书文件" + missing},
    };
    for (const Case& c : cases) {
        ScopedEnvironment ca("NORVABANK_CA_FILE", c.caFile);
        HttpClient http;
        EXPECT_EQ(HttpStep::kSendRequest, Secure(*c.server, http)) << c.name;
        EXPECT_EQ(c.code, http.Error().code) << c.name << ": " << http.Error().text;
        EXPECT_THAT(http.Error().text, HasSubstr(c.text)) << c.name;
    }
    EXPECT_TRUE(unknown->Requests().empty());
    EXPECT_TRUE(misnamed->Requests().empty());
}

TEST_F(HttpClientTlsTest, ClientCertificateRequestFailsUnlessTheCallerGoesOnWithout) {
    using Mode = LoopbackHttpServer::ClientCertificate;
    auto asking = m_peers.Server({"127.0.0.1"}, true, Mode::kRequest);
    auto requiring = m_peers.Server({"127.0.0.1"}, true, Mode::kRequire);
    ASSERT_TRUE(asking && requiring) << m_peers.Error();
    ScopedEnvironment ca("NORVABANK_CA_FILE", m_peers.CaFile().c_str());
    {
        HttpClient http;
        EXPECT_EQ(HttpStep::kSendRequest, Secure(*asking, http));
        EXPECT_EQ("服务器要求客户端证书，未提供证书", http.Error().text);
        EXPECT_TRUE(asking->Requests().empty());
    }
    {
        HttpClient http;
        ASSERT_EQ(HttpStep::kNone, Secure(*asking, http, platform::ClientCertificateRequest::kContinueWithout))
            << http.Error().text;
        EXPECT_EQ(1u, asking->Requests().size());
    }
    {
        // The server refuses the handshake; under TLS 1.3 the client learns it only when it reads.
        HttpClient http;
        const HttpStep step = Secure(*requiring, http, platform::ClientCertificateRequest::kContinueWithout);
        EXPECT_TRUE(step == HttpStep::kSendRequest || step == HttpStep::kReceiveResponse) << static_cast<int>(step);
        EXPECT_TRUE(requiring->Requests().empty());
    }
}

struct UrlCase {
    const char* url;
    bool ok;
    bool secure = false;
    std::string host = "";
    unsigned short port = 0;
    std::string user = "";
    std::string password = "";
    std::string pathAndQuery = "";
};

const UrlCase kUrls[] = {
    {"http://bank.example/a/b?x=1#frag", true, false, "bank.example", 0, "", "", "/a/b?x=1"},
    {"Https://BANK.example:8443", true, true, "BANK.example", 8443, "", "", "/"},
    {"HTTPS://u:p@w@10.0.0.1:1/f.txt", true, true, "10.0.0.1", 1, "u", "p@w", "/f.txt"},
    {"http://[::1]:8080?q", true, false, "::1", 8080, "", "", "/?q"},
    {"http://h:/x", true, false, "h", 0, "", "", "/x"},
    {"ftp://bank.example/f", false},
    {"bank.example/f", false},
    {"http:///f", false},
    {"http://h:0/", false},
    {"http://h:65536/", false},
    {"http://h:8x/", false},
    {"http://[::1/", false},
    {"http://h/a\r\nHost: evil", false},
};

TEST(HttpUrlTest, SplitsAbsoluteHttpUrls) {
    for (const UrlCase& c : kUrls) {
        platform::HttpUrl parts;
        std::string error;
        ASSERT_EQ(c.ok, platform::SplitHttpUrl(c.url, &parts, &error)) << c.url << ": " << error;
        if (!c.ok) {
            EXPECT_FALSE(error.empty()) << c.url;
            continue;
        }
        EXPECT_EQ(c.secure, parts.secure) << c.url;
        EXPECT_EQ(c.host, parts.host) << c.url;
        EXPECT_EQ(c.port, parts.port) << c.url;
        EXPECT_EQ(c.user, parts.user) << c.url;
        EXPECT_EQ(c.password, parts.password) << c.url;
        EXPECT_EQ(c.pathAndQuery, parts.pathAndQuery) << c.url;
    }
}

TEST(HttpUrlTest, CredentialsAndControlCharactersNeverShow) {
    const struct {
        std::string text;
        std::string shown;
    } cases[] = {
        {"解析URL(https://user:secret@bank.example/f)失败", "解析URL(https://***@bank.example/f)失败"},
        {"a http://u:p@[::1]:80/x and ftp://x@y?z", "a http://***@[::1]:80/x and ftp://***@y?z"},
        {"http://u:p@@h", "http://***@h"},
        {"http://bank.example/a@b", "http://bank.example/a@b"},
        {"no url, user@host", "no url, user@host"},
        {"http://h/\r\nX: 1\x7f", "http://h/%0D%0AX: 1%7F"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.shown, platform::MaskUrlCredentials(c.text)) << c.text;
}

// Log entries keep their line breaks; a line break still ends a URL.
TEST(HttpUrlTest, UserInfoMaskedInTextsOfSeveralLines) {
    EXPECT_EQ("a\r\nhttp://***@h/x\r\nPROXIP=http://***@p:8080\r\n",
              platform::MaskUrlUserInfo("a\r\nhttp://u:p@h/x\r\nPROXIP=http://px:s@p:8080\r\n"));
    EXPECT_EQ("http://h\r\nuser@x\tftp://a\t@b", platform::MaskUrlUserInfo("http://h\r\nuser@x\tftp://a\t@b"));
    EXPECT_EQ("a@b http://h/ http://***@k", platform::MaskUrlUserInfo("a@b http://h/ http://u@k"));
}

TEST(HttpUrlTest, UnsafePathBytesArePercentEncoded) {
    EXPECT_EQ("/a%20b/%D6%D0?x=%20&y=%22%7B%7D%5C", platform::EscapeUnsafePathBytes("/a b/\xD6\xD0?x=%20&y=\"{}\\"));
    EXPECT_EQ("/plain-path_1.txt?a=1&b=~", platform::EscapeUnsafePathBytes("/plain-path_1.txt?a=1&b=~"));
}

}  // namespace
