/*
 * Checks how each sign variant asks an HTTP signing server for a signature and reads the answer or
 * the failure. The tests put init text into the parameters, script one reply on a loopback server,
 * call HttpSign through Sign, and then look at the returned text and at the request the server
 * received. Sign folds both outcomes into one string, so tables of cases can compare successes and
 * error texts alike. Parameters and the scripted reply have to be in place before Sign runs. The
 * last test calls ReadSignAnswer directly, with no server.
 */
#include "banks/http/common/HttpSignExchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "banks/http/SignExchangeFixture.h"
#include "foundation/Encoding.h"
#include "peers/LoopbackHttpServer.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The argument is a copy, so the in-place conversion leaves the caller's text as it was.
std::string Utf8(std::string text) {
    AnsiToUtf8(text);
    return text;
}

using testsupport::BodyOf;

class HttpSignTest : public bankstest::ThreadParamsTest {
protected:
    void SetUp() override { ASSERT_TRUE(m_signer.Started()) << m_signer.StartError(); }
    std::string Port() const { return std::to_string(m_signer.Port()); }
    // The standard parameters: the bank on 127.0.0.2 (nothing listens), the signer on loopback.
    std::string Init(const std::string& more = "") const {
        return "SERVIP=127.0.0.1 ;SENDPT=1 ;CMDSTR=/bank/path ;SIGNPT=" + Port() + " ;SIGNCT=text/sign ;" + more;
    }
    void Answer(int status, const std::string& body) { m_signer.Script({LoopbackHttpServer::Reply(status, body)}); }
    // The signature, or "!" + errBuf.
    std::string Sign(const HttpSignVariant& variant, const std::string& data) {
        std::string signature;
        char err[260] = {};
        if (!HttpSign(variant, data, signature, err, sizeof err)) return "!" + std::string(err);
        return signature;
    }

    LoopbackHttpServer m_signer;
};

struct Row {
    const HttpSignVariant* variant;
    std::string init;         // beyond Init()
    std::string request;      // the head holds this
    std::string body;         // as the signer gets it
    std::string signature;
};

TEST_F(HttpSignTest, EachVariantAsksAndReadsItsWay) {
    // The one non-ASCII character makes the encodings differ; with ASCII alone, the rows that
    // expect Utf8(data) and those that expect data unchanged could not be told apart.
    const std::string data = "<head>H</head><body>中</body>";
    const Row rows[] = {
        {&kHbcSign, "", "POST /bank/path HTTP/1.1\r\n", Utf8(data), "<sign>S+1=</sign>"},
        {&kGwbSign, "", "Content-Type: text/sign\r\n", data, "S+1="},
        {&kBsbSign, "", "Content-Type: text/sign\r\n", data, "S+1="},
        {&kHrbSign, "SIGNIP=127.0.0.1 ;SERVIP=127.0.0.2", "Content-Type: INFOSEC_SIGN/1.0\r\n", Utf8(data), "S+1="},
        {&kCdrSign, "", "Content-Type: text/sign\r\n", data, "S+1="},
        {&kCdbnSign, "SIGPRM=/sign/dn ;CTNTYP=text/bank", "POST /sign/dn HTTP/1.1\r\n", Utf8(data),
         "<result>0</result><sign>S+1=</sign>"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.variant->name);
        SetParams(Init(row.init));
        // A status other than 200 still carries the answer, except where 200 is required.
        Answer(row.variant == &kCdbnSign ? 200 : 500, "<result>0</result><sign>S+1=</sign>");
        // One answer body serves all rows, so the difference lies in the reading: kHbcSign keeps
        // the whole sign element, kCdbnSign takes the entire body, and the other four take only
        // S+1=.
        EXPECT_EQ(row.signature, Sign(*row.variant, data));
        const std::string request = m_signer.LastRequest();
        EXPECT_THAT(request, HasSubstr(row.request));
        EXPECT_EQ(row.body, BodyOf(request));
    }
    // The last request is still that of the kCdbnSign row, so that row has to stay last; its
    // CTNTYP replaces SIGNCT's text/sign.
    EXPECT_THAT(m_signer.LastRequest(), HasSubstr("Content-Type: text/bank\r\n"));
}

struct Failure {
    const HttpSignVariant* variant;
    std::string answer;  // 200 with this body
    std::string text;    // errBuf
};

TEST_F(HttpSignTest, RefusalsAndEmptySignaturesNeverSign) {
    SetParams(Init());
    const Failure failures[] = {
        {&kHbcSign, "<result> 0</result><sign>S</sign>", "签名失败"},  // not trimmed
        {&kHbcSign, "<result>0</result>", kEmptySignatureText},
        {&kHbcSign, "<result>0</result><sign></sign>", kEmptySignatureText},
        {&kGwbSign, "<result>1</result><sign>S</sign>", "签名返回失败"},
        {&kGwbSign, "<result>0</result><sign></sign>", "签名返回的结构为空"},
        {&kBsbSign, "<sign>S</sign>", "签名失败!"},
        {&kBsbSign, "<result>0</result>", kEmptySignatureText},
        {&kHrbSign, "<result>0</result><sign></sign>", "签名返回失败"},
        {&kCdrSign, "<result>9</result><sign>S</sign>", "签名失败：签名响应报文中result不为0"},
        {&kCdrSign, "<result>0</result>", kEmptySignatureText},
        {&kCdbnSign, "", "签名错误:签名失败，签名数据为空！"},
    };
    for (const Failure& f : failures) {
        SCOPED_TRACE(std::string(f.variant->name) + " " + f.answer);
        // kHrbSign needs SIGNIP to reach the signer; the plain parameters come back below so the
        // other variants run without it.
        if (f.variant == &kHrbSign) SetParams(Init("SIGNIP=127.0.0.1"));
        Answer(200, f.answer);
        EXPECT_EQ("!" + f.text, Sign(*f.variant, "d"));
        if (f.variant == &kHrbSign) SetParams(Init());
    }
}

TEST_F(HttpSignTest, ConnectorFailuresKeepOrPrefixTheConnectorText) {
    const unsigned short closed = testsupport::ClosedPort();
    SetParams("SERVIP=127.0.0.1 ;SIGNPT=" + std::to_string(closed) + " ;SIGPRM=/s");
    EXPECT_THAT(Sign(kHbcSign, "d"), StartsWith("!发送HTTP请求失败"));
    // This variant drops the connector's text and gives a fixed one, hence the exact comparison.
    EXPECT_EQ("!请求签名失败", Sign(kGwbSign, "d"));
    EXPECT_THAT(Sign(kCdrSign, "d"), StartsWith("!签名请求失败：http报文发送异常 发送HTTP请求失败"));
    EXPECT_THAT(Sign(kCdbnSign, "d"), StartsWith("!签名错误:HTTP交互失败："));

    // The Hrb signer is found at SIGNIP only.
    SetParams(Init());
    EXPECT_EQ("!设置通讯参数异常：参数SERVIP为空,请检查通讯参数预处理", Sign(kHrbSign, "d"));
    SetParams("SIGNPT=1");
    EXPECT_EQ("!签名请求失败：http通讯参数设置异常 设置通讯参数异常：参数SERVIP为空,请检查通讯参数预处理",
              Sign(kCdrSign, "d"));
    EXPECT_EQ("!签名连接参数设置错误:设置通讯参数异常：参数SERVIP为空,请检查通讯参数预处理", Sign(kCdbnSign, "d"));
    // Init() did name the live signer's port, so zero connections shows that kHrbSign stopped
    // before connecting.
    EXPECT_EQ(0, m_signer.Connections());
}

TEST_F(HttpSignTest, StatusOtherThan200FailsTheDnSigner) {
    SetParams(Init("SIGPRM=/s"));
    // DN=x would count as a signature under status 200, as this variant takes the body as it is,
    // so the status alone causes the failure.
    Answer(500, "DN=x");
    EXPECT_THAT(Sign(kCdbnSign, "d"), StartsWith("!签名错误:对端返回失败，状态码500"));
}

TEST_F(HttpSignTest, StalledSignerEndsOnTheReceiveTimeout) {
    SetParams(Init("HTTPOT=1"));
    LoopbackHttpServer::Answer late = LoopbackHttpServer::Reply(200, "<result>0</result><sign>S</sign>");
    late.delayMs = 60000;  // ends early when the signer goes
    m_signer.Script({late});
    EXPECT_THAT(Sign(kHbcSign, "d"), StartsWith("!接收HTTP响应失败"));
}

TEST(SignAnswerTest, ReadsTheFirstElements) {
    std::string s;
    EXPECT_EQ(SignAnswer::kSigned, ReadSignAnswer(kGwbSign, "<result>0</result><sign>A</sign><sign>B</sign>", s));
    EXPECT_EQ("A", s);
    // The closing tag stands before the opening one, so no result element is read and the 0
    // between them does not count.
    EXPECT_EQ(SignAnswer::kRefused, ReadSignAnswer(kGwbSign, "</result>0<result><sign>A</sign>", s));
    EXPECT_EQ(SignAnswer::kSigned, ReadSignAnswer(kCdbnSign, "anything", s));
    EXPECT_EQ("anything", s);
    EXPECT_EQ("签名位置<sign></sign>不存在", MissingSignPlaceText("<sign></sign>"));
}

}  // namespace
