#include "channels/CHttpConnectEx.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "channels/CHttpConnectExHead.h"
#include "foundation/Base64.h"
#include "foundation/QVProperty.h"
#include "support/ClosedPort.h"

namespace {

using httptest::HttpChannelTest;
using ::testing::AnyOf;
using ::testing::HasSubstr;
using ::testing::StartsWith;

enum class Op { kSend, kHeadSend, kSendAndGetHead };
const Op kOps[] = {Op::kSend, Op::kHeadSend, Op::kSendAndGetHead};

const char* Name(Op op) {
    switch (op) {
        case Op::kSend: return "CHttpConnectEx::Send";
        case Op::kHeadSend: return "CHttpConnectExHead::Send";
        default: return "CHttpConnectEx::SendAndGetHead";
    }
}

struct Outcome {
    int rc = -1;
    std::string reply;
    std::string head;
    std::string err;
};

using Tweak = void (*)(CHttpConnect&);

class HttpConnectExTest : public HttpChannelTest {
protected:
    // One exchange of op with a connector set from params (port of server, or port given),
    // then tweak, and the body.
    Outcome RunOp(Op op, int port, const std::string& params, Tweak tweak = nullptr, const std::string& body = "<req/>") {
        CHttpConnectExHead head;
        CHttpConnectEx plain;
        CHttpConnectEx& c = op == Op::kHeadSend ? head : plain;
        Outcome out;
        char err[1024] = {0};
        const std::string all = "SERVIP=127.0.0.1 ;SENDPT=" + (port ? std::to_string(port) : "") + " ;" + params;
        if (!c.SetParam(QVProperty(all), err, sizeof err)) {
            out.err = err;
            return out;
        }
        if (tweak) tweak(c);
        c.SetSendData(body);
        out.rc = op == Op::kSendAndGetHead ? c.SendAndGetHead(out.reply, out.head, err, sizeof err)
                                           : c.Send(out.reply, err, sizeof err);
        out.err = err;
        return out;
    }

    static std::string Wrapper(const std::string& head, const std::string& body) {
        return "<KPXDATA>\r\n\t<HEAD>" + Base64Encode(head) + "</HEAD>\r\n\t<BODY>" + Base64Encode(body) +
               "</BODY>\r\n</KPXDATA>";
    }
};

struct RequestCase {
    const char* name;
    std::string params;
    Tweak tweak;
    std::string body;
    std::string request;  // after "Host: ...\r\n"
};

const RequestCase kRequests[] = {
    {"Defaults", "CMDSTR=/gw?a=1", nullptr, "<req/>",
     "User-Agent: QLN KPX/1.0\r\nContent-Type: application/xml\r\nConnection: close\r\nContent-Length: 6\r\n\r\n<req/>"},
    {"EverySetting", "CMDSTR=/p ;CTNTYP=text/xml; charset=GBK ;USRAGT=Bank/1 ;ACCEPT=*/* ;BALIVE=true",
     [](CHttpConnect& c) { c.SetHeader("X-Sign: 中文\r\nX-Seq: 7"); }, "体",
     "User-Agent: Bank/1\r\nContent-Type: text/xml; charset=GBK\r\nConnection: Keep-Alive\r\nAccept: */*\r\n"
     "X-Sign: 中文\r\nX-Seq: 7\r\nContent-Length: 2\r\n\r\n体"},
    {"GetCarriesTheBody", "METHOD=1 ;CMDSTR=/q", nullptr, "k=v",
     "User-Agent: QLN KPX/1.0\r\nContent-Type: application/xml\r\nConnection: close\r\nContent-Length: 3\r\n\r\nk=v"},
    {"ExtraLinesEndedAndNamedLikeTheConnectors", "CMDSTR=/ws",
     [](CHttpConnect& c) {
         c.SetHeader("accept: */*\r\nconnection: Keep-Alive\r\nuser-agent: Mozilla/4.0\r\n\r\nSOAPAction: \"q\"\r\n");
     },
     "<a/>",
     "Content-Type: application/xml\r\nconnection: Keep-Alive\r\naccept: */*\r\nuser-agent: Mozilla/4.0\r\n"
     "SOAPAction: \"q\"\r\nContent-Length: 4\r\n\r\n<a/>"},
    {"PostWithoutData", "", [](CHttpConnect& c) { c.SetContentType(""); }, "",
     "User-Agent: QLN KPX/1.0\r\nConnection: close\r\nContent-Length: 0\r\n\r\n"},
};

TEST_F(HttpConnectExTest, BankReceivesExactlyTheRequest) {
    for (const RequestCase& c : kRequests) {
        LoopbackHttpServer server;
        ASSERT_TRUE(server.Started()) << server.StartError();
        server.Script({LoopbackHttpServer::Reply(200, "ok")});
        const Outcome out = RunOp(Op::kSend, server.Port(), c.params, c.tweak, c.body);
        ASSERT_EQ(0, out.rc) << c.name << ": " << out.err;
        EXPECT_EQ("ok", out.reply) << c.name;
        const bool get = c.params.find("METHOD=1") != std::string::npos;
        const std::size_t path = c.params.find("CMDSTR=");
        const std::string target =
            path == std::string::npos ? "/" : c.params.substr(path + 7, c.params.find(' ', path) - path - 7);
        EXPECT_EQ(std::string(get ? "GET " : "POST ") + target + " HTTP/1.1\r\nHost: " + HostPort(server) + "\r\n" +
                      c.request,
                  server.LastRequest())
            << c.name;
    }
}

TEST_F(HttpConnectExTest, AnswerOfAnyStatusIsTheReplyButOnlyTwoHundredCountsForSendAndGetHead) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    const LoopbackHttpServer::Answer fault = LoopbackHttpServer::Reply(500, "<err>余额不足</err>", "text/xml");
    const std::string head = fault.raw.substr(0, fault.raw.find("\r\n\r\n") + 4);
    server.Script({fault});
    const std::vector<std::pair<Op, std::string>> replies = {
        {Op::kSend, "<err>余额不足</err>"}, {Op::kHeadSend, Wrapper(head, "<err>余额不足</err>")}};
    for (const auto& r : replies) {
        const Outcome out = RunOp(r.first, server.Port(), "");
        EXPECT_EQ(0, out.rc) << Name(r.first) << ": " << out.err;
        EXPECT_EQ(r.second, out.reply) << Name(r.first);
    }
    const Outcome out = RunOp(Op::kSendAndGetHead, server.Port(), "");
    EXPECT_EQ(500, out.rc);
    EXPECT_EQ("对端返回失败，状态码500: Internal Server Error", out.err);
    EXPECT_EQ("<err>余额不足</err>", out.reply);
    EXPECT_EQ(head, out.head);
}

TEST_F(HttpConnectExTest, KeepsTheStatusOfItsLastExchange) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(404, "no"), LoopbackHttpServer::Reply(200, "yes")});
    CHttpConnectEx c;
    char err[256] = {0};
    EXPECT_EQ("", c.LastStatusCode());
    ASSERT_TRUE(c.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(server.Port())), err, sizeof err));
    std::string reply;
    EXPECT_EQ(0, c.Send(reply, err, sizeof err)) << err;
    EXPECT_EQ("404", c.LastStatusCode());
    EXPECT_EQ("Not Found", c.LastStatusText());
    std::string head;
    EXPECT_EQ(0, c.SendAndGetHead(reply, head, err, sizeof err)) << err;
    EXPECT_EQ("200", c.LastStatusCode());
    ASSERT_TRUE(c.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(testsupport::ClosedPort())), err,
                           sizeof err));
    EXPECT_EQ(1, c.Send(reply, err, sizeof err));
    EXPECT_EQ("", c.LastStatusCode());
    EXPECT_EQ("", c.LastStatusText());
}

TEST_F(HttpConnectExTest, EmptyAnswerBodies) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    const LoopbackHttpServer::Answer empty = LoopbackHttpServer::Reply(200, "");
    server.Script({empty});
    const std::string head = empty.raw;
    Outcome out = RunOp(Op::kSend, server.Port(), "");
    EXPECT_EQ(0, out.rc) << out.err;
    EXPECT_EQ("", out.reply);
    out = RunOp(Op::kHeadSend, server.Port(), "");
    EXPECT_EQ(0, out.rc) << out.err;
    EXPECT_EQ("<KPXDATA>\r\n\t<HEAD>" + Base64Encode(head) + "</HEAD>\r\n\t<BODY></BODY>\r\n</KPXDATA>", out.reply);
    out = RunOp(Op::kSendAndGetHead, server.Port(), "");
    EXPECT_EQ(0, out.rc) << out.err;
    EXPECT_EQ("", out.reply);
    EXPECT_EQ(head, out.head);
}

TEST_F(HttpConnectExTest, SendAndGetHeadAppendsTheBodyAndReplacesTheHead) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    const LoopbackHttpServer::Answer answer =
        LoopbackHttpServer::Reply(200, "body", "text/plain", "Set-Cookie: s=1\r\n");
    server.Script({answer});
    CHttpConnectEx c;
    char err[256] = "untouched";
    ASSERT_TRUE(c.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(server.Port())), err, sizeof err));
    std::string body = "earlier|";
    std::string head = "replaced";
    EXPECT_EQ(0, c.SendAndGetHead(body, head, err, sizeof err));
    EXPECT_EQ("earlier|body", body);
    EXPECT_EQ(answer.raw.substr(0, answer.raw.size() - 4), head);
    EXPECT_STREQ("untouched", err);
}

// A head of exactly size bytes with an empty body.
LoopbackHttpServer::Answer HeadOfSize(std::size_t size) {
    const std::string start = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nX-Pad: ";
    const std::string end = "\r\n\r\n";
    return httptest::RawAnswer(start + std::string(size - start.size() - end.size(), 'p') + end);
}

TEST_F(HttpConnectExTest, SendAndGetHeadTakesHeadsThatFitFiveThousandBytes) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({HeadOfSize(5000)});
    Outcome out = RunOp(Op::kSendAndGetHead, server.Port(), "");
    EXPECT_EQ(0, out.rc) << out.err;
    EXPECT_EQ(5000u, out.head.size());

    for (std::size_t size : {5001u, 9000u}) {
        server.Script({HeadOfSize(size)});
        out = RunOp(Op::kSendAndGetHead, server.Port(), "");
        EXPECT_EQ(1, out.rc);
        EXPECT_EQ("HTTP交互失败：获取HTTP响应头: 应答头共" + std::to_string(size) + "字节，超过5000字节的缓冲区",
                  out.err);
        // The other exchanges have no such buffer.
        EXPECT_EQ(0, RunOp(Op::kSend, server.Port(), "").rc);
        out = RunOp(Op::kHeadSend, server.Port(), "");
        EXPECT_EQ(0, out.rc) << out.err;
        EXPECT_EQ(Wrapper(HeadOfSize(size).raw, ""), out.reply);
    }
}

struct FailureCase {
    const char* name;
    Tweak tweak;
    bool closedPort;
    LoopbackHttpServer::Answer answer;
    std::string sendText;  // both Send operations
    std::string headText;  // SendAndGetHead, inside "HTTP交互失败："
    bool reachesServer;
};
void PrintTo(const FailureCase& row, std::ostream* os) { *os << row.name; }

const FailureCase kFailures[] = {
    {"AgentWithLineEnd", [](CHttpConnect& c) { c.SetUserAgent("KPX\r\nX-Injected: 1"); }, false, {},
     "打开HTTP连接失败: User-Agent含有回车、换行或控制字符", "打开HTTP请求失败: User-Agent含有回车、换行或控制字符",
     false},
    {"NegativeTimeout", [](CHttpConnect& c) { c.SetTimeout(-1); }, false, {},
     "设置HTTP超时时间失败: 超时时间-1000毫秒无效", "设置HTTP超时时间失败: 超时时间-1000毫秒无效", false},
    {"ServerNotAHost", [](CHttpConnect& c) { c.SetServer("bank host"); }, false, {},
     "建立HTTP连接失败: 服务器地址[bank host]不是有效的主机名或IP地址",
     "建立HTTP连接失败: 服务器地址[bank host]不是有效的主机名或IP地址", false},
    {"PathWithBlank", [](CHttpConnect& c) { c.SetPath("/a b"); }, false, {},
     "打开HTTP请求失败: 请求路径含有空格、回车、换行或控制字符",
     "发送HTTP请求失败: 请求路径含有空格、回车、换行或控制字符", false},
    {"HeaderEndsTheHeadEarly", [](CHttpConnect& c) { c.SetHeader("X-A: 1\r\n\r\nGET /evil HTTP/1.1"); }, false, {},
     "发送HTTP请求失败: 请求头第4行不是\"名称: 值\"的形式", "发送HTTP数据失败: 请求头第4行不是\"名称: 值\"的形式", false},
    {"ContentTypeWithLineEnd", [](CHttpConnect& c) { c.SetContentType("text/xml\r\nX-Injected: 1"); }, false, {},
     "发送HTTP请求失败: 参数CTNTYP含有回车、换行或控制字符", "发送HTTP数据失败: 参数CTNTYP含有回车、换行或控制字符",
     false},
    {"AcceptWithLineEnd", [](CHttpConnect& c) { c.SetAccept("*/*\nX-Injected: 1"); }, false, {},
     "发送HTTP请求失败: 参数ACCEPT含有回车、换行或控制字符", "发送HTTP数据失败: 参数ACCEPT含有回车、换行或控制字符",
     false},
    {"NobodyListens", nullptr, true, {}, "发送HTTP请求失败: 错误码:7, ", "发送HTTP数据失败: 错误码:7, ", false},
    {"HangsUpWithoutAnswer", nullptr, false, httptest::HangUp(), "接收HTTP响应失败: 错误码:52, ",
     "接收HTTP数据失败: 错误码:52, ", true},
    {"AnswersTooLate", [](CHttpConnect& c) { c.SetTimeout(1); }, false, httptest::DelayedAnswer(60000),
     "接收HTTP响应失败: 错误码:28, 等待应答超时(1000毫秒)", "接收HTTP数据失败: 错误码:28, 等待应答超时(1000毫秒)",
     true},
    {"BodyCutShort", nullptr, false,
     httptest::RawAnswer("HTTP/1.1 200 OK\r\nContent-Length: 10\r\nConnection: close\r\n\r\nabc"),
     "读取HTTP数据失败: 错误码:18, ", "读取HTTP数据失败: 错误码:18, ", true},
    {"BodyStalls", [](CHttpConnect& c) { c.SetTimeout(1); }, false, httptest::BodyPausing(60000),
     "读取HTTP数据失败: 错误码:28, 读取应答数据超时(1000毫秒)", "读取HTTP数据失败: 错误码:28, 读取应答数据超时(1000毫秒)",
     true},
};

class HttpConnectExFailureTest : public HttpConnectExTest, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(HttpConnectExFailureTest, EachStepFailsWithItsOwnText) {
    const FailureCase& c = GetParam();
    for (Op op : kOps) {
        LoopbackHttpServer server;
        ASSERT_TRUE(server.Started()) << server.StartError();
        server.Script({c.answer});
        const int port = c.closedPort ? testsupport::ClosedPort() : server.Port();
        const Outcome out = RunOp(op, port, "", c.tweak);
        EXPECT_EQ(1, out.rc) << Name(op);
        if (op == Op::kSendAndGetHead) {
            EXPECT_THAT(out.err, StartsWith("HTTP交互失败：" + c.headText)) << Name(op);
        } else {
            EXPECT_THAT(out.err, StartsWith(c.sendText)) << Name(op);
        }
        EXPECT_EQ(c.reachesServer ? 1 : 0, server.Connections()) << Name(op);
    }
}

INSTANTIATE_TEST_SUITE_P(, HttpConnectExFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

class HttpConnectExTlsTest : public HttpConnectExTest {
protected:
    void SetUp() override {
        HttpConnectExTest::SetUp();
        ASSERT_EQ("", m_peers.Error());
    }
    HttpsTestPeers m_peers;
};

TEST_F(HttpConnectExTlsTest, VerifiedPeerAnswersEveryExchange) {
    auto server = m_peers.Server({"localhost", "127.0.0.1"});
    ASSERT_TRUE(server) << m_peers.Error();
    server->Script({LoopbackHttpServer::Reply(200, "secure")});
    ScopedEnvironment ca("NORVABANK_CA_FILE", m_peers.CaFile().c_str());
    for (Op op : kOps) {
        const Outcome out = RunOp(op, server->Port(), "BHTTPS=true ;CMDSTR=/pay");
        EXPECT_EQ(0, out.rc) << Name(op) << ": " << out.err;
        EXPECT_THAT(out.reply, AnyOf("secure", HasSubstr(Base64Encode("secure")))) << Name(op);
    }
    EXPECT_EQ(3u, server->Requests().size());
    EXPECT_THAT(server->LastRequest(), StartsWith("POST /pay HTTP/1.1\r\n"));
}

TEST_F(HttpConnectExTlsTest, UnverifiedPeersFailTheSendStep) {
    auto unknown = m_peers.Server({"127.0.0.1"}, false);
    auto misnamed = m_peers.Server({"bank.example"});
    ASSERT_TRUE(unknown && misnamed) << m_peers.Error();
    ScopedEnvironment ca("NORVABANK_CA_FILE", m_peers.CaFile().c_str());
    for (LoopbackHttpServer* server : {unknown.get(), misnamed.get()}) {
        for (Op op : kOps) {
            const Outcome out = RunOp(op, server->Port(), "BHTTPS=true");
            EXPECT_EQ(1, out.rc) << Name(op);
            EXPECT_THAT(out.err, StartsWith(op == Op::kSendAndGetHead ? "HTTP交互失败：发送HTTP数据失败: 错误码:60, "
                                                                      : "发送HTTP请求失败: 错误码:60, "))
                << Name(op);
        }
        EXPECT_TRUE(server->Requests().empty());
    }
}

TEST_F(HttpConnectExTlsTest, OnlySendAndGetHeadGoesOnWithoutAClientCertificate) {
    using Mode = LoopbackHttpServer::ClientCertificate;
    auto asking = m_peers.Server({"127.0.0.1"}, true, Mode::kRequest);
    auto requiring = m_peers.Server({"127.0.0.1"}, true, Mode::kRequire);
    ASSERT_TRUE(asking && requiring) << m_peers.Error();
    asking->Script({LoopbackHttpServer::Reply(200, "anonymous")});
    ScopedEnvironment ca("NORVABANK_CA_FILE", m_peers.CaFile().c_str());
    for (Op op : {Op::kSend, Op::kHeadSend}) {
        const Outcome out = RunOp(op, asking->Port(), "BHTTPS=true");
        EXPECT_EQ(1, out.rc) << Name(op);
        EXPECT_EQ("发送HTTP请求失败: 错误码:35, 服务器要求客户端证书，未提供证书", out.err) << Name(op);
    }
    EXPECT_TRUE(asking->Requests().empty());
    Outcome out = RunOp(Op::kSendAndGetHead, asking->Port(), "BHTTPS=true");
    EXPECT_EQ(0, out.rc) << out.err;
    EXPECT_EQ("anonymous", out.reply);

    out = RunOp(Op::kSendAndGetHead, requiring->Port(), "BHTTPS=true");
    EXPECT_EQ(1, out.rc);
    EXPECT_THAT(out.err, AnyOf(StartsWith("HTTP交互失败：发送HTTP数据失败: "),
                               StartsWith("HTTP交互失败：接收HTTP数据失败: ")));
    EXPECT_TRUE(requiring->Requests().empty());
}

TEST_F(HttpConnectExTlsTest, EmptyPortMeansTheSchemesPort) {
    const Outcome out = RunOp(Op::kSend, 0, "BHTTPS=true");
    EXPECT_EQ(1, out.rc);
    EXPECT_THAT(out.err, AllOf(StartsWith("发送HTTP请求失败: "), HasSubstr("port 443")));
}

}  // namespace
