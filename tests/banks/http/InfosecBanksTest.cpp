// The banks signed by the INFOSEC front, through the exports: the bank is a loopback HTTP
// server, the front a loopback socket peer that reads an HTTP request.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "banks/http/CIcbBank.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Mode = SignServerPeer::Mode;

std::string BodyOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}
std::string FirstLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

std::string FrontRequest(const std::string& body, const char* type = "INFOSEC_SIGN/1.0", bool expect = true) {
    return std::string("POST / HTTP/1.1\r\nContent-Type: ") + type + "\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\n" + (expect ? "Expect: 100-continue\r\n" : "") +
           "Connection: Keep-Alive\r\nHost: 127.0.0.1\r\n\r\n" + body;
}

class InfosecBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.StartError();
        ASSERT_NE(0, m_front.Port()) << m_front.Error();
        m_front.SetRequestEnd(SignServerPeer::HttpRequestEnd());
    }
    void TearDown() override { m_driver.reset(); }

    void StartDriver(const char* bankType, const char* version, const std::string& more) {
        m_driver.reset();
        m_driver = std::make_unique<testsupport::BankDriver>();
        const testsupport::BankRun init = m_driver->Init(testsupport::BankDriver::InitText(
            bankType, version, m_bank.Port(), "SIGNPT=" + std::to_string(m_front.Port()) + " ;" + more));
        ASSERT_EQ(0, init.result) << init.error;
    }
    testsupport::BankRun Run(const char* bankType, const char* version, const std::string& more,
                             const std::string& header, const std::string& message) {
        StartDriver(bankType, version, more);
        return m_driver->Request(header, message);
    }

    LoopbackHttpServer m_bank;
    SignServerPeer m_front;
    std::unique_ptr<testsupport::BankDriver> m_driver;
};

// ---- ICB ----

const std::string kIcbMessage =
    "<CMS><userID>u 1&amp;</userID><PackageID>P01</PackageID><opName>pay</opName><a>金额</a></CMS>";

TEST_F(InfosecBankTest, IcbPostsTheServletFormSignedForPayments) {
    m_front.Answer(Mode::kWhole, "HTTP/1.1 500 Error\r\n\r\n<result> 0 </result><sign> SIG+/= </sign>");
    m_bank.Script({LoopbackHttpServer::Reply(200, "a=1&reqData=<ok>答</ok>")});
    const std::string data = "\r\n" + kIcbMessage;
    const std::string query = "?userID=u%201%26amp%3B&PackageID=P01&SendTime=20261221100000";
    struct Case {
        const char* trsCode;
        bool signedByFront;
    } const cases[] = {{"PAY", true}, {"AGENTDEDUCTCORP", true}, {"pay", false}, {"PAY1", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.trsCode);
        const std::size_t asked = m_front.Requests().size();
        const testsupport::BankRun run =
            Run("ICB", "N", "CMDSTR=/old ;CTNTYP=text/xml", std::string("TRSCOD=") + c.trsCode, kIcbMessage);
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ("<ok>答</ok>", run.answer);
        const std::string request = m_bank.LastRequest();
        EXPECT_THAT(FirstLine(request), HasSubstr("servlet/com.icbc.inbs.yhzq.NCAPIReqServlet" + query + " HTTP/1.1"));
        EXPECT_THAT(request, HasSubstr("Content-Type: application/x-www-form-urlencoded"));
        const std::string reqData = c.signedByFront ? "SIG+/=" : data;
        EXPECT_EQ("reqData=" + reqData + "&userID=u 1&amp;&PackageID=P01&opName=pay", BodyOf(request));
        ASSERT_EQ(asked + (c.signedByFront ? 1 : 0), m_front.Requests().size());
        if (c.signedByFront) {
            EXPECT_EQ(FrontRequest(data), m_front.Requests().back());
        }
    }
}

TEST_F(InfosecBankTest, IcbFailures) {
    m_bank.Script({LoopbackHttpServer::Reply(200, "reqData=<ok/>")});
    struct Case {
        const char* name;
        SignServerPeer::Reply front;
        std::string more;
        std::string error;
    } const cases[] = {
        {"result 00", {Mode::kWhole, "<result>00</result><TITLE>拒绝</TITLE><sign>S</sign>"}, "",
         "预处理业务报文失败:签名失败 签名结果错误: 拒绝"},
        {"result with a tab", {Mode::kWhole, "<result>0\t</result><sign>S</sign>"}, "",
         "预处理业务报文失败:签名失败 签名结果错误: "},
        {"no result", {Mode::kWhole, "<TITLE>无</TITLE><sign>S</sign>"}, "", "预处理业务报文失败:签名失败 签名结果错误: 无"},
        {"result after its end tag", {Mode::kWhole, "</result>0<result><sign>S</sign>"}, "",
         "预处理业务报文失败:签名失败 签名结果错误: "},
        {"empty signature", {Mode::kWhole, "<result>0</result><sign> </sign>"}, "",
         "预处理业务报文失败:签名失败 签名失败，签名数据为空！"},
        {"front silent", {Mode::kStall, ""}, "TIMOUT=1 ;",
         "预处理业务报文失败:签名失败 从签名服务器接收数据失败(recv): "},
        {"front answers and stays", {Mode::kAnswerThenHold, "<result>0</result><sign>S</sign>"}, "TIMOUT=1 ;",
         "预处理业务报文失败:签名失败 从签名服务器接收数据失败(recv): "},
        {"host name", {Mode::kWhole, "<result>0</result><sign>S</sign>"}, "SERVIP=localhost ;",
         "预处理业务报文失败:签名失败 与工行前置机建立连接失败(connect): "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_front.Answers({c.front});
        const testsupport::BankRun run = Run("ICB", "N", c.more, "TRSCOD=PAY", kIcbMessage);
        EXPECT_EQ(1, run.result);
        EXPECT_THAT(run.error, StartsWith(c.error));
    }
    EXPECT_TRUE(m_bank.Requests().empty());
}

TEST_F(InfosecBankTest, IcbAnswers) {
    struct Case {
        std::string reply;
        int result;
        std::string answer;
        std::string error;
    } const cases[] = {
        {"errorCode=40418", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 (银行返回消息)数据错误:[40418]-解析请求数据时出现错误;"},
        {"x=1&errorCode=40422", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 (银行返回消息)数据错误:[40422]-读交易名称失败;"},
        {"errorCode=40426", 1, "(null)",
         "返回业务报文处理失败,原因： 处理返回报文错误 (银行返回消息)数据错误:[40426]-银行已处理完毕，返回应答包时出错;"},
        {"errorCode=40422\r\n", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 40422\r\n"},
        {"reqData=<a/>&errorCode=9", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 9"},
        {"<html/>", 1, "(null)", "返回业务报文处理失败,原因： 处理返回报文错误 数据无效(reqData为空)"},
        {"reqData=", 0, "", ""},
        {"reqData=<a>1</a>&b=2", 0, "<a>1</a>&b=2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        m_bank.Script({LoopbackHttpServer::Reply(200, c.reply)});
        const testsupport::BankRun run = Run("ICB", "N", "", "TRSCOD=QRY", kIcbMessage);
        EXPECT_EQ(c.result, run.result);
        EXPECT_EQ(c.answer, run.answer);
        EXPECT_EQ(c.error, run.error);
    }
}

TEST_F(InfosecBankTest, IcbWritesItsPathIntoTheThreadsParameters) {
    m_bank.Script({LoopbackHttpServer::Reply(200, "reqData=1")});
    StartDriver("ICB", "N", "CMDSTR=/configured");
    for (int i = 0; i < 2; ++i) {
        const testsupport::BankRun run = m_driver->Request("TRSCOD=QRY", "<r/>");
        ASSERT_EQ(0, run.result) << run.error;
    }
    const std::vector<std::string> requests = m_bank.Requests();
    ASSERT_EQ(2u, requests.size());
    // Built afresh each time: the second path does not grow.
    EXPECT_EQ(FirstLine(requests[0]), FirstLine(requests[1]));
    EXPECT_THAT(FirstLine(requests[1]), HasSubstr("?userID=&PackageID=&SendTime="));
    EXPECT_EQ("reqData=\r\n<r/>&userID=&PackageID=&opName=", BodyOf(requests[1]));
}

}  // namespace
