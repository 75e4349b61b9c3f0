#include "channels/CHttpConnect.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "HttpTestSupport.h"
#include "foundation/Base64.h"
#include "foundation/QVProperty.h"
#include "foundation/ThreadContext.h"
#include "platform/CodePage.h"
#include "support/ClosedPort.h"

namespace {

using httptest::HttpChannelTest;
using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Fields {
    bool https;
    bool keepAlive;
    int method;
    int timeout;
    std::string proxy;
    std::string server;
    std::string port;
    std::string path;
    std::string contentType;
    std::string userAgent;
    std::string accept;
    std::string header;
    std::string clientCert;
};

Fields Read(const CHttpConnect& c) {
    return {c.GetHttps(),       c.GetKeepAlive(), c.GetMethod(),    c.GetTimeout(), c.GetProxy(),
            c.GetServer(),      c.GetPort(),      c.GetPath(),      c.GetContentType(), c.GetUserAgent(),
            c.GetAccept(),      c.GetHeader(),    c.GetClientCert()};
}

void ExpectFields(const Fields& want, const CHttpConnect& c, const std::string& step) {
    const Fields got = Read(c);
    EXPECT_EQ(want.https, got.https) << step;
    EXPECT_EQ(want.keepAlive, got.keepAlive) << step;
    EXPECT_EQ(want.method, got.method) << step;
    EXPECT_EQ(want.timeout, got.timeout) << step;
    EXPECT_EQ(want.proxy, got.proxy) << step;
    EXPECT_EQ(want.server, got.server) << step;
    EXPECT_EQ(want.port, got.port) << step;
    EXPECT_EQ(want.path, got.path) << step;
    EXPECT_EQ(want.contentType, got.contentType) << step;
    EXPECT_EQ(want.userAgent, got.userAgent) << step;
    EXPECT_EQ(want.accept, got.accept) << step;
    EXPECT_EQ(want.header, got.header) << step;
    EXPECT_EQ(want.clientCert, got.clientCert) << step;
}

TEST(HttpConnectParamTest, SettingsAccumulateOverTheConnectorsLife) {
    CHttpConnect c;
    const Fields defaults{false, false, 0, 180, "PROXYAUTO", "", "", "", "application/xml", "QLN KPX/1.0", "", "", ""};
    ExpectFields(defaults, c, "constructed");

    // One request after another on the same connector: what each leaves behind.
    const struct {
        const char* params;
        Fields after;
    } steps[] = {
        {"SERVIP=10.0.0.1 ;BHTTPS=TRUE ;BALIVE=True ;METHOD=abc ;CMDSTR=/a",
         {false, false, 0, 180, "PROXYAUTO", "10.0.0.1", "", "/a", "application/xml", "QLN KPX/1.0", "", "", ""}},
        {"SERVIP=bank.example ;BHTTPS=true ;BALIVE=true ;METHOD=0x1 ;PROXIP=10.1.1.1:8080 ;SENDPT=8443 ;"
         "CMDSTR=/pay?x=1 ;CTNTYP=text/xml ;USRAGT=Agent/2 ;HTTPOT=30 ;ACCEPT=*/* ;HEADER=X-A: 1 ;CLCERT=client",
         {true, true, 1, 30, "10.1.1.1:8080", "bank.example", "8443", "/pay?x=1", "text/xml", "Agent/2", "*/*",
          "X-A: 1", "client"}},
        // A key given empty is "none on this request": back to the default, not the earlier value.
        {"SERVIP=10.0.0.2 ;BHTTPS=false ;BALIVE=false ;METHOD=0 ;CTNTYP= ;HTTPOT=",
         {true, true, 0, 180, "10.1.1.1:8080", "10.0.0.2", "8443", "", "application/xml", "Agent/2", "*/*",
          "X-A: 1", "client"}},
        {"SERVIP=10.0.0.2 ;METHOD=1 ;CTNTYP=text/xml ;HTTPOT=30",
         {true, true, 1, 30, "10.1.1.1:8080", "10.0.0.2", "8443", "", "text/xml", "Agent/2", "*/*", "X-A: 1",
          "client"}},
        {"SERVIP=10.0.0.3 ;METHOD= ;PROXIP= ;SENDPT= ;USRAGT= ;ACCEPT= ;HEADER= ;CLCERT=",
         {true, true, 0, 30, "PROXYAUTO", "10.0.0.3", "", "", "text/xml", "QLN KPX/1.0", "", "", ""}},
    };
    char err[256] = {0};
    for (const auto& step : steps) {
        EXPECT_TRUE(c.SetParam(QVProperty(step.params), err, sizeof err)) << err;
        ExpectFields(step.after, c, step.params);
    }
}

TEST(HttpConnectParamTest, MissingServerFailsAfterTheKeysBeforeIt) {
    CHttpConnect c;
    char err[256];
    std::memset(err, 'x', sizeof err);
    EXPECT_FALSE(c.SetParam(QVProperty("BHTTPS=true ;METHOD=1 ;PROXIP=p:1 ;SENDPT=99 ;CMDSTR=/x"), err, sizeof err));
    EXPECT_STREQ("设置通讯参数异常：参数SERVIP为空,请检查通讯参数预处理", err);
    EXPECT_TRUE(c.GetHttps());
    EXPECT_EQ(1, c.GetMethod());
    EXPECT_EQ("p:1", c.GetProxy());
    EXPECT_EQ("", c.GetPort());
    EXPECT_EQ("", c.GetPath());
    // Cut to the buffer without splitting a character.
    char small[20];
    EXPECT_FALSE(c.SetParam(QVProperty("SERVIP="), small, sizeof small));
    EXPECT_STREQ("设置通讯参数异常：", small);
}

TEST(HttpConnectHeaderTest, BlockFollowsTheFieldsInOrder) {
    CHttpConnect c;
    std::string text = "kept|";
    c.GetHeaderText(text);
    EXPECT_EQ("kept|Content-Type: application/xml\r\nConnection: close\r\n", text);

    c.SetContentType("");
    c.SetKeepAlive(true);
    c.SetAccept("text/*");
    c.SetHeader("X-A: 中\r\nX-B: 2");
    text.clear();
    c.GetHeaderText(text);
    EXPECT_EQ("Connection: Keep-Alive\r\nAccept: text/*\r\nX-A: 中\r\nX-B: 2\r\n", text);

    std::u16string wide = u"head|";
    c.BuildRequestHeaders(wide);
    EXPECT_EQ(u"head|Connection: Keep-Alive\r\nAccept: text/*\r\nX-A: \u4e2d\r\nX-B: 2\r\n", wide);
}

TEST(HttpConnectHeaderTest, ExtraLinesAreSentOnceEachWithoutEmptyOnes) {
    const struct {
        const char* extra;
        const char* stored;
        const char* block;  // content type text/xml, accept */*
    } cases[] = {
        {"X-A: 1\r\n", "X-A: 1", "Content-Type: text/xml\r\nConnection: close\r\nAccept: */*\r\nX-A: 1\r\n"},
        {"\r\n\r\nX-A: 1\r\n\r\nX-B: 2\r\n\r\n", "X-A: 1\r\nX-B: 2",
         "Content-Type: text/xml\r\nConnection: close\r\nAccept: */*\r\nX-A: 1\r\nX-B: 2\r\n"},
        {"accept: text/*\r\nCONNECTION: Keep-Alive\r\ncontent-type: a/b\r\nX-C: 3",
         "accept: text/*\r\nCONNECTION: Keep-Alive\r\ncontent-type: a/b\r\nX-C: 3",
         "content-type: a/b\r\nCONNECTION: Keep-Alive\r\naccept: text/*\r\nX-C: 3\r\n"},
        // Only the first line of a name takes the connector's place; names merely alike do not.
        {"Accept: 1\r\nAccept: 2\r\nAccept-Language: zh\r\nX-Connection: k",
         "Accept: 1\r\nAccept: 2\r\nAccept-Language: zh\r\nX-Connection: k",
         "Content-Type: text/xml\r\nConnection: close\r\nAccept: 1\r\nAccept: 2\r\nAccept-Language: zh\r\n"
         "X-Connection: k\r\n"},
        {"\r\n", "", "Content-Type: text/xml\r\nConnection: close\r\nAccept: */*\r\n"},
    };
    for (const auto& c : cases) {
        for (const bool fromParam : {false, true}) {
            CHttpConnect connect;
            connect.SetContentType("text/xml");
            connect.SetAccept("*/*");
            if (fromParam) {
                char err[256] = {0};
                QVProperty params("SERVIP=h");
                params.Set("HEADER", c.extra);
                ASSERT_TRUE(connect.SetParam(params, err, sizeof err)) << err;
            } else {
                connect.SetHeader(c.extra);
            }
            EXPECT_EQ(c.stored, connect.GetHeader()) << c.extra;
            std::string text;
            connect.GetHeaderText(text);
            EXPECT_EQ(c.block, text) << c.extra;
        }
    }
    // The accept line of the connector is only written when there is one; an extra one still goes.
    CHttpConnect connect;
    connect.SetHeader("ACCEPT: x");
    std::string text;
    connect.GetHeaderText(text);
    EXPECT_EQ("Content-Type: application/xml\r\nConnection: close\r\nACCEPT: x\r\n", text);
}

// An adapter's fixed lines go right after the content type, before the connector's other lines
// and the extra header, and stay until set again.
TEST(HttpConnectHeaderTest, FixedLinesFollowTheContentType) {
    CHttpConnect c;
    c.SetFixedHeaderLines({"User-Agent: API", "Host:api.test"});
    c.SetHeader("X-A: 1");
    std::string text;
    c.GetHeaderText(text);
    EXPECT_EQ("Content-Type: application/xml\r\nUser-Agent: API\r\nHost:api.test\r\nConnection: close\r\nX-A: 1\r\n",
              text);
    char err[256] = {0};
    ASSERT_TRUE(c.SetParam(QVProperty("SERVIP=h ;HEADER=X-B: 2 ;CTNTYP=text/xml"), err, sizeof err)) << err;
    text.clear();
    c.GetHeaderText(text);
    EXPECT_EQ("Content-Type: text/xml\r\nUser-Agent: API\r\nHost:api.test\r\nConnection: close\r\nX-B: 2\r\n", text);
}

class HttpConnectBackEndTest : public HttpChannelTest {
protected:
    void SetUp() override {
        HttpChannelTest::SetUp();
        ASSERT_EQ(0, InitBank(m_bank, "BNKTYP=HTC ;BNKVER=A ;SERVIP=127.0.0.1")) << m_err;
        ASSERT_NE(nullptr, ThreadContextMap::FindCurrent()->backEnd);
    }
    void Configure(CHttpConnect& c, const std::string& params) {
        ASSERT_TRUE(c.SetParam(QVProperty(params), m_err, sizeof m_err)) << m_err;
    }

    CBaseBank m_bank{2};
};

TEST_F(HttpConnectBackEndTest, HostLibraryCarriesTheRequestAndGetsTheBody) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(500, "<fault>拒绝</fault>")});
    CHttpConnect c;
    Configure(c, "SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(server.Port()) +
                     " ;CMDSTR=/gw?a=1 ;CTNTYP=text/xml ;USRAGT=ignored ;ACCEPT=ignored ;HEADER=X-Ignored: 1 ;"
                     "BALIVE=true ;HTTPOT=5");
    c.SetSendData("<req>好</req>");
    std::string reply = "stale";
    ASSERT_EQ(0, c.Send(reply, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("<fault>拒绝</fault>", reply);
    EXPECT_EQ("0|0|PROXYAUTO|127.0.0.1|" + std::to_string(server.Port()) + "|/gw?a=1|text/xml|13",
              BackEndLastArgs(15));
    // Only what the library is handed reaches the bank: no agent, accept or extra header.
    EXPECT_EQ("POST /gw?a=1 HTTP/1.1\r\nHost: " + HostPort(server) +
                  "\r\nContent-Type: text/xml\r\nContent-Length: 13\r\n\r\n<req>好</req>",
              server.LastRequest());
}

// The host library writes the content type as a header line: the fixed lines follow it there,
// each after a CR LF, and reach the bank as lines of their own; the extra header does not.
TEST_F(HttpConnectBackEndTest, FixedLinesRideWithTheContentType) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "ok")});
    CHttpConnect c;
    Configure(c, "SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(server.Port()) +
                     " ;CMDSTR=/s ;CTNTYP=application/x-www-form-urlencoded ;HEADER=X-Ignored: 1");
    c.SetFixedHeaderLines({"User-Agent: API", "Host:api.test"});
    c.SetSendData("a=1");
    std::string reply;
    ASSERT_EQ(0, c.Send(reply, m_err, sizeof m_err)) << m_err;
    EXPECT_EQ("ok", reply);
    EXPECT_EQ("0|0|PROXYAUTO|127.0.0.1|" + std::to_string(server.Port()) +
                  "|/s|application/x-www-form-urlencoded\r\nUser-Agent: API\r\nHost:api.test|3",
              BackEndLastArgs(15));
    const std::string request = server.LastRequest();
    const std::string head = request.substr(0, request.find("\r\n\r\n") + 2);
    EXPECT_NE(std::string::npos, head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n")) << head;
    EXPECT_NE(std::string::npos, head.find("\r\nUser-Agent: API\r\n")) << head;
    EXPECT_NE(std::string::npos, head.find("\r\nHost:api.test\r\n")) << head;
    EXPECT_EQ(std::string::npos, head.find("Host: 127.0.0.1")) << head;
    EXPECT_EQ(std::string::npos, head.find("X-Ignored")) << head;
}

TEST_F(HttpConnectBackEndTest, LibraryFailureLosesOnlyItsLineEndPairs) {
    ScriptBackEnd("[ordinal_15]\n!fail=line one\\r\\nline two\\rlone\\nend\\r\\n\n");
    CHttpConnect c;
    Configure(c, "SERVIP=bank.example ;BHTTPS=true ;METHOD=1 ;PROXIP=10.1.1.1:3128 ;SENDPT=443 ;CMDSTR=/q");
    std::string reply;
    EXPECT_EQ(1, c.Send(reply, m_err, sizeof m_err));
    EXPECT_STREQ("发送业务到对方银行失败：line oneline two\rlone\nend", m_err);
    EXPECT_EQ("1|1|10.1.1.1:3128|bank.example|443|/q|application/xml|0", BackEndLastArgs(15));
}

TEST_F(HttpConnectBackEndTest, PiecesThatWouldSplitTheRequestNeverReachTheLibrary) {
    const struct {
        const char* key;
        const char* value;
        const char* text;
    } cases[] = {
        {"CMDSTR", "/a\r\nX-Injected: 1", "参数CMDSTR含有空格、回车、换行或控制字符"},
        {"CMDSTR", "/a b", "参数CMDSTR含有空格、回车、换行或控制字符"},
        {"SENDPT", "80\n", "参数SENDPT含有空格、回车、换行或控制字符"},
        {"CTNTYP", "text/xml\r\nX-Injected: 1", "参数CTNTYP含有回车、换行或控制字符"},
        {"PROXIP", "p:1\r\n", "参数PROXIP含有空格、回车、换行或控制字符"},
    };
    for (const auto& c : cases) {
        CHttpConnect connect;
        QVProperty params("SERVIP=127.0.0.1 ;SENDPT=1");
        params.Set(c.key, c.value);
        ASSERT_TRUE(connect.SetParam(params, m_err, sizeof m_err)) << m_err;
        std::string reply;
        EXPECT_EQ(1, connect.Send(reply, m_err, sizeof m_err)) << c.key;
        EXPECT_EQ(std::string("发送业务到对方银行失败：") + c.text, m_err) << c.key;
    }
    // A fixed line is checked as one line: a line end inside it would start another.
    const struct {
        std::vector<std::string> lines;
        const char* text;
    } fixed[] = {
        {{"User-Agent: API", "Host:h\r\nX-Injected: 1"}, "附加请求头第2行含有回车、换行或控制字符"},
        {{"Host:h\n"}, "附加请求头第1行含有回车、换行或控制字符"},
        {{"no colon"}, "附加请求头第1行不是\"名称: 值\"的形式"},
        {{"Bad Name: 1"}, "附加请求头第1行不是\"名称: 值\"的形式"},
        {{": 1"}, "附加请求头第1行不是\"名称: 值\"的形式"},
    };
    for (const auto& f : fixed) {
        CHttpConnect connect;
        ASSERT_TRUE(connect.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=1"), m_err, sizeof m_err)) << m_err;
        connect.SetFixedHeaderLines(f.lines);
        std::string reply;
        EXPECT_EQ(1, connect.Send(reply, m_err, sizeof m_err)) << f.text;
        EXPECT_EQ(std::string("发送业务到对方银行失败：") + f.text, m_err);
    }
    EXPECT_EQ(0, BackEndCalls(15));
}

TEST_F(HttpConnectBackEndTest, ThreadWithoutBackEndClientFailsInOrder) {
    ThreadContextMap::FindCurrent()->backEnd.reset();
    CHttpConnect c;
    Configure(c, "SERVIP=127.0.0.1 ;SENDPT=1");
    std::string reply = "kept";
    EXPECT_EQ(1, c.Send(reply, m_err, sizeof m_err));
    EXPECT_STREQ("发送业务到对方银行失败：当前线程未初始化，没有后台通讯对象", m_err);
    EXPECT_EQ("kept", reply);
    ASSERT_TRUE(ThreadContextMap::Remove(CurrentThreadKey()));
    EXPECT_EQ(1, c.Send(reply, m_err, sizeof m_err));
    EXPECT_EQ(0, BackEndCalls(15));
}

TEST(HttpConnectConnectionTest, TestsTheTcpConnectionToServerAndPort) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    char err[256] = "untouched";
    CHttpConnect up;
    ASSERT_TRUE(up.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(server.Port())), err, sizeof err));
    EXPECT_TRUE(up.HasConnection(err, sizeof err));
    EXPECT_STREQ("untouched", err);

    const int closed = testsupport::ClosedPort();
    const struct {
        std::string port;
        std::string text;
    } downs[] = {
        {std::to_string(closed), "对方地址：127.0.0.1:" + std::to_string(closed) + "，错误原因:"},
        {"abc", "对方地址：127.0.0.1:0，错误原因:"},
        // Taken as 16 bits, as the platform took it.
        {std::to_string(65536 + closed), "对方地址：127.0.0.1:" + std::to_string(closed) + "，"},
    };
    for (const auto& d : downs) {
        CHttpConnect down;
        ASSERT_TRUE(down.SetParam(QVProperty("SERVIP=127.0.0.1 ;SENDPT=" + d.port), err, sizeof err));
        EXPECT_FALSE(down.HasConnection(err, sizeof err)) << d.port;
        EXPECT_THAT(err, HasSubstr(d.text)) << d.port;
    }
}

// Every HTTP connector type through the whole request pipeline of an adapter.
TEST_F(HttpChannelTest, PipelineReachesTheBankOverEachHttpConnector) {
    LoopbackHttpServer server;
    ASSERT_TRUE(server.Started()) << server.StartError();
    server.Script({LoopbackHttpServer::Reply(200, "<rsp>ok</rsp>", "text/xml")});
    const std::string init = "BNKTYP=HTC ;BNKVER=A ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(server.Port()) +
                             " ;CMDSTR=/bank";
    const std::string message = "<KPXDATA><URLPARAM>?t=1</URLPARAM></KPXDATA>";
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\nContent-Length: 13\r\n"
                             "Connection: close\r\n\r\n";
    const struct {
        int type;
        std::string answer;
        std::string requestStart;
    } cases[] = {
        {1, "<rsp>ok</rsp>", "POST /bank?t=1 HTTP/1.1\r\nHost: " + HostPort(server) + "\r\nContent-Type"},
        {4, "<rsp>ok</rsp>", "POST /bank?t=1 HTTP/1.1\r\nHost: " + HostPort(server) + "\r\nUser-Agent: QLN KPX/1.0"},
        {11,
         "<KPXDATA>\r\n\t<HEAD>" + Base64Encode(head) + "</HEAD>\r\n\t<BODY>" + Base64Encode("<rsp>ok</rsp>") +
             "</BODY>\r\n</KPXDATA>",
         "POST /bank?t=1 HTTP/1.1\r\n"},
    };
    for (const auto& c : cases) {
        CBaseBank bank(c.type);
        ASSERT_EQ(0, InitBank(bank, init)) << m_err;
        std::string answer;
        EXPECT_EQ(0, Ask(bank, message, &answer)) << c.type << ": " << m_err;
        EXPECT_EQ(c.answer, answer) << c.type;
        EXPECT_THAT(server.LastRequest(), StartsWith(c.requestStart)) << c.type;
        EXPECT_THAT(server.LastRequest(), testing::EndsWith("\r\n\r\n" + message)) << c.type;
    }
    EXPECT_EQ(1, BackEndCalls(15));
}

}  // namespace
