#include "channels/HessianCall.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "HttpTestSupport.h"
#include "channels/CHessianConnect.h"
#include "foundation/QVProperty.h"
#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

template <std::size_t N>
std::string B(const char (&bytes)[N]) {
    return std::string(bytes, N - 1);
}

const std::string kEchoAbCall = B("c\x01\x00m\x00\x04" "echoS\x00\x02" "abz");

LoopbackHttpServer::Answer Hessian(const std::string& body, int status = 200) {
    return LoopbackHttpServer::Reply(status, body, "application/x-hessian");
}

using testsupport::BodyOf;

std::string Url(const LoopbackHttpServer& server, bool secure = false, const std::string& host = "127.0.0.1") {
    return std::string(secure ? "https://" : "http://") + host + ":" + std::to_string(server.Port()) + "/svc";
}

class HessianCallTest : public testing::Test {
protected:
    void TearDown() override { CHessianHttpClient::SetReceiveTimeoutForTesting(0); }

    ScopedEnvironment m_httpProxy{"http_proxy", nullptr};
    ScopedEnvironment m_httpsProxy{"https_proxy", nullptr};
    ScopedEnvironment m_httpsProxyUpper{"HTTPS_PROXY", nullptr};
    ScopedEnvironment m_allProxy{"all_proxy", nullptr};
    ScopedEnvironment m_allProxyUpper{"ALL_PROXY", nullptr};
    ScopedEnvironment m_caFile{"NORVABANK_CA_FILE", nullptr};
    LoopbackHttpServer m_server;
};

TEST_F(HessianCallTest, PostsTheCallAndReadsTheReply) {
    struct Case {
        const char* what;
        LoopbackHttpServer::Answer answer;
        bool ok;
        std::string result;  // or the reason's beginning
    };
    const Case kCases[] = {
        {"string", Hessian(B("r\x01\x00S\x00\x02okz")), true, "ok"},
        {"empty string", Hessian(B("r\x01\x00S\x00\x00z")), true, ""},
        {"xml", Hessian(B("r\x01\x00X\x00\x04<a/>z")), true, "<a/>"},
        {"null", Hessian(B("r\x01\x00Nz")), true, ""},
        {"number", Hessian(B("r\x01\x00I\x00\x00\x00\x01z")), true, ""},
        {"status 500, valid body", Hessian(B("r\x01\x00S\x00\x03" "500z"), 500), true, "500"},
        {"fault", Hessian(B("r\x01\x00" "fS\x00\x04" "codeS\x00\x05" "Boom!S\x00\x07" "messageS\x00\x03" "badz")), false,
         "Boom!: bad"},
        {"reply cut off", Hessian(B("r\x01\x00S\x00\x05hi")), false,
         "string_input_stream::read(): read past end of stream"},
        {"no reply at all", Hessian("<html/>"), false, "expected hessian reply at <"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        m_server.Script({c.answer});
        std::string result = "old";
        std::string error;
        EXPECT_EQ(c.ok, HessianCall("ab", Url(m_server), "echo", result, error)) << error;
        EXPECT_EQ(c.result, c.ok ? result : error);
        if (!c.ok) {
            EXPECT_EQ("", result);
        }
        EXPECT_EQ(c.ok ? c.result : "", HessianCall("ab", Url(m_server), "echo")) << "the plain form";
        const std::string request = m_server.LastRequest();
        EXPECT_EQ(0u, request.find("POST /svc HTTP/1.1\r\n")) << request;
        EXPECT_NE(std::string::npos, request.find("\r\nContent-Type:application/x-hessian\r\n")) << request;
        EXPECT_EQ(kEchoAbCall, BodyOf(request));
    }
}

TEST_F(HessianCallTest, TransportFailuresSayWhy) {
    std::string result;
    std::string error;
    EXPECT_FALSE(HessianCall("ab", "http://127.0.0.1:" + std::to_string(testsupport::ClosedPort()) + "/", "echo", result,
                             error));
    EXPECT_NE("", error);

    LoopbackHttpServer::Answer cut = Hessian(B("r\x01\x00S\x00\x02okz"));
    cut.raw = cut.raw.substr(0, cut.raw.size() - 2);  // the body ends before its length
    m_server.Script({cut});
    error.clear();
    EXPECT_FALSE(HessianCall("ab", Url(m_server), "echo", result, error));
    EXPECT_NE("", error);

    CHessianHttpClient::SetReceiveTimeoutForTesting(300);
    LoopbackHttpServer::Answer stall = Hessian(B("r\x01\x00S\x00\x02okz"));
    stall.delayMs = 20000;  // ends early when the server goes
    m_server.Script({stall});
    error.clear();
    EXPECT_FALSE(HessianCall("ab", Url(m_server), "echo", result, error));
    EXPECT_NE("", error);
}

TEST_F(HessianCallTest, HttpsIsVerified) {
    HttpsTestPeers peers;
    ASSERT_EQ("", peers.Error());
    ScopedEnvironment caFile("NORVABANK_CA_FILE", peers.CaFile().c_str());
    auto trusted = peers.Server({"127.0.0.1"});
    auto unknown = peers.Server({"127.0.0.1"}, false);
    ASSERT_TRUE(trusted && unknown) << peers.Error();
    trusted->Script({Hessian(B("r\x01\x00S\x00\x02okz"))});
    unknown->Script({Hessian(B("r\x01\x00S\x00\x02okz"))});
    std::string result;
    std::string error;
    EXPECT_TRUE(HessianCall("ab", Url(*trusted, true), "echo", result, error)) << error;
    EXPECT_EQ("ok", result);
    EXPECT_EQ(kEchoAbCall, BodyOf(trusted->LastRequest()));
    EXPECT_FALSE(HessianCall("ab", Url(*unknown, true), "echo", result, error));
    EXPECT_EQ("", result);
    EXPECT_TRUE(unknown->LastRequest().empty()) << "nothing reaches a server the client does not trust";
}

TEST_F(HessianCallTest, ThreadsGetTheirOwnReplies) {
    LoopbackHttpServer other;
    m_server.Script({Hessian(B("r\x01\x00S\x00\x03onez"))});
    other.Script({Hessian(B("r\x01\x00S\x00\x03twoz"))});
    std::string a, b;
    std::thread first([&] {
        for (int i = 0; i < 5 && a.empty(); ++i) a = HessianCall("ab", Url(m_server), "echo");
    });
    std::thread second([&] {
        for (int i = 0; i < 5 && b.empty(); ++i) b = HessianCall("ab", Url(other), "echo");
    });
    first.join();
    second.join();
    EXPECT_EQ("one", a);
    EXPECT_EQ("two", b);
}

// ---- the connector

std::string Address(CHessianConnect& c, const std::string& params, std::string* err = nullptr) {
    char buffer[512] = {};
    const bool ok = c.SetParam(QVProperty(params, ";"), buffer, sizeof buffer);
    if (err) *err = ok ? "" : buffer;
    return c.ServiceAddress();
}

TEST(HessianConnectParams, AddressFromTheParameters) {
    CHessianConnect c;
    const struct {
        const char* params;
        const char* address;
    } kSteps[] = {
        {"SERVIP=bank.example;SENDPT=8080;HESCAL=call", "http://bank.example:8080"},
        {"SERVIP=bank.example;SENDPT=8080;HESCAL=call;CMDSTR=/hessian/svc", "http://bank.example:8080/hessian/svc"},
        {"SERVIP=10.0.0.1;SENDPT=81;HESCAL=call", "http://10.0.0.1:81/hessian/svc"},  // path kept
        {"SERVIP=10.0.0.1;SENDPT=81;HESCAL=call;BHTTPS=TRUE", "http://10.0.0.1:81/hessian/svc"},
        {"SERVIP=10.0.0.1;SENDPT=81;HESCAL=call;BHTTPS=1", "http://10.0.0.1:81/hessian/svc"},
        {"SERVIP=10.0.0.1;SENDPT=81;HESCAL=call;BHTTPS=true", "https://10.0.0.1:81/hessian/svc"},
        {"SERVIP=10.0.0.1;SENDPT=81;HESCAL=call;BHTTPS=", "https://10.0.0.1:81/hessian/svc"},  // for good
    };
    for (const auto& s : kSteps) {
        std::string err;
        EXPECT_EQ(s.address, Address(c, s.params, &err)) << s.params;
        EXPECT_EQ("", err) << s.params;
    }
}

TEST(HessianConnectParams, MissingOrUnsafeValuesAreRefusedNamingTheKey) {
    const struct {
        const char* params;
        const char* error;
        const char* address;  // what was stored before the failure
    } kCases[] = {
        {"SENDPT=1;HESCAL=m", "设置通讯参数异常：参数SERVIP为空,请检查通讯参数预处理", "http://:"},
        {"SERVIP=h;HESCAL=m", "设置通讯参数异常：参数SENDPT为空,请检查通讯参数预处理", "http://h:"},
        {"SERVIP=h;SENDPT=1", "设置通讯参数异常：参数HESCAL为空,请检查通讯参数预处理", "http://h:1"},
        {"SERVIP=h x;SENDPT=1;HESCAL=m", "设置通讯参数异常：参数SERVIP含有空格、回车、换行或控制字符", "http://:"},
        {"SERVIP=h;SENDPT=1\t;HESCAL=m", "设置通讯参数异常：参数SENDPT含有空格、回车、换行或控制字符", "http://h:"},
        {"SERVIP=h;SENDPT=1;HESCAL=m;CMDSTR=/a\r\nX: y", "设置通讯参数异常：参数CMDSTR含有空格、回车、换行或控制字符",
         "http://h:1"},
    };
    for (const auto& c : kCases) {
        CHessianConnect connect;
        std::string err;
        EXPECT_EQ(c.address, Address(connect, c.params, &err)) << c.params;
        EXPECT_EQ(c.error, err) << c.params;
    }
}

TEST_F(HessianCallTest, ConnectorConvertsTheCodePageBothWays) {
    CHessianConnect c;
    char err[512] = {};
    ASSERT_TRUE(c.SetParam(QVProperty("SERVIP=127.0.0.1;SENDPT=" + std::to_string(m_server.Port()) +
                                          ";HESCAL=trade;CMDSTR=/svc",
                                      ";"),
                           err, sizeof err))
        << err;
    c.SetSendData("中");
    ASSERT_EQ(B("\xD6\xD0"), std::string("中")) << "sources are compiled to GBK";
    m_server.Script({Hessian(B("r\x01\x00S\x00\x01\xE4\xB8\xADz"))});
    for (int round = 0; round < 2; ++round) {  // a repeated Send never converts twice
        std::string reply;
        ASSERT_EQ(0, c.Send(reply, err, sizeof err)) << err;
        EXPECT_EQ(B("\xD6\xD0"), reply);
        EXPECT_EQ(B("c\x01\x00m\x00\x05tradeS\x00\x01\xE4\xB8\xADz"), BodyOf(m_server.LastRequest()));
    }

    const struct {
        const char* what;
        LoopbackHttpServer::Answer answer;
        int rc;
        std::string text;  // reply, or the error text
    } kCases[] = {
        {"null", Hessian(B("r\x01\x00Nz")), 0, ""},
        {"fault", Hessian(B("r\x01\x00" "fS\x00\x04" "codeS\x00\x02" "E1S\x00\x07" "messageS\x00\x03" "badz")), 1,
         "发送业务到对方银行失败：E1: bad"},
        {"not whole", Hessian(B("r\x01\x00S\x00\x01")), 1,
         "发送业务到对方银行失败：string_input_stream::read(): read past end of stream"},
    };
    for (const auto& k : kCases) {
        m_server.Script({k.answer});
        std::string reply = "old";
        EXPECT_EQ(k.rc, c.Send(reply, err, sizeof err)) << k.what;
        EXPECT_EQ(k.text, k.rc == 0 ? reply : std::string(err)) << k.what;
    }
    CHessianConnect closed;
    ASSERT_TRUE(closed.SetParam(
        QVProperty("SERVIP=127.0.0.1;SENDPT=" + std::to_string(testsupport::ClosedPort()) + ";HESCAL=m", ";"), err,
        sizeof err));
    std::string reply;
    EXPECT_EQ(1, closed.Send(reply, err, sizeof err));
    EXPECT_EQ(0u, std::string(err).find("发送业务到对方银行失败：")) << err;
    EXPECT_GT(std::string(err).size(), std::string("发送业务到对方银行失败：").size());
}

}  // namespace
