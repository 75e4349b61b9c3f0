// LZC's two adapters through the exports against a loopback bank: version A (URLPARAM and
// HEADER from the block, receipt files) and version N (a session key, then enciphered business).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "peers/LoopbackHttpServer.h"
#include "platform/Socket.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

std::string Utf8(std::string text) {
    AnsiToUtf8(text);
    return text;
}
std::string BodyOf(const std::string& request) {
    const std::size_t end = request.find("\r\n\r\n");
    return end == std::string::npos ? std::string() : request.substr(end + 4);
}
std::string FirstLine(const std::string& request) { return request.substr(0, request.find("\r\n")); }

class LzcBankTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_bank.Started()) << m_bank.StartError(); }
    void TearDown() override { m_driver.reset(); }

    void Start(const char* version, const std::string& more, int port = 0) {
        m_driver.reset();
        m_driver = std::make_unique<testsupport::BankDriver>();
        const testsupport::BankRun init =
            m_driver->Init(testsupport::BankDriver::InitText("LZC", version, port ? port : m_bank.Port(), more));
        ASSERT_EQ(0, init.result) << init.error;
    }
    bool Logged(const std::string& part) const { return !m_driver->LogsWith(part).empty(); }

    LoopbackHttpServer m_bank;
    std::unique_ptr<testsupport::BankDriver> m_driver;
};

// ---- LZCA ----

TEST_F(LzcBankTest, LzcaTakesPathAndHeaderFromTheBlock) {
    m_bank.Script({LoopbackHttpServer::Reply(200, Utf8("<ok>答</ok>"))});
    Start("A", "CMDSTR=/configured");
    const std::string message = Utf8(
        "<r><KPXDATA><URLPARAM>/api/pay?a=1</URLPARAM><HEADER>X-Token: CANARY-tok&amp;1\r\nX-Trace: 7</HEADER>"
        "</KPXDATA><b>中文</b></r>");
    testsupport::BankRun run = m_driver->Request("TRSCOD=P1", message);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(Utf8("<ok>答</ok>"), run.answer);
    std::string request = m_bank.LastRequest();
    EXPECT_EQ("POST /api/pay?a=1 HTTP/1.1", FirstLine(request));
    EXPECT_THAT(request, HasSubstr("\r\nX-Token: CANARY-tok&1\r\nX-Trace: 7\r\n"));
    EXPECT_EQ(Utf8("<r><b>中文</b></r>"), BodyOf(request));
    EXPECT_TRUE(Logged("【PreRequestParmHandle】请求HEADER:X-Token: ******\r\nX-Trace: ******"));
    EXPECT_FALSE(Logged("CANARY-tok"));

    // Without URLPARAM the configured path; without a block the message as it is.
    run = m_driver->Request("TRSCOD=P1", "<r><b>1</b></r>");
    ASSERT_EQ(0, run.result) << run.error;
    request = m_bank.LastRequest();
    EXPECT_EQ("POST /configured HTTP/1.1", FirstLine(request));
    EXPECT_EQ("<r><b>1</b></r>", BodyOf(request));
    EXPECT_THAT(request, ::testing::Not(HasSubstr("X-Token")));
    EXPECT_TRUE(Logged("【PreRequestParmHandle】请求URL:/configured"));
}

TEST_F(LzcBankTest, LzcaReceiptFiles) {
    const std::string file = std::string("PK\x03\x04 CANARY-lzca-file \0\xff", 24);
    const std::string message = "<r><KPXDATA><FILEFLAG>2</FILEFLAG></KPXDATA></r>";
    struct Case {
        const char* name;
        LoopbackHttpServer::Answer reply;
        std::string answer;
    } const cases[] = {
        {"file", LoopbackHttpServer::Reply(200, file),
         "<KPXDATA><RETCOD>0</RETCOD><FILCET>" + Base64Encode(file) + "</FILCET></KPXDATA>"},
        {"empty", LoopbackHttpServer::Reply(200, ""),
         Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败，返回文件大小为0</ERRMSG></KPXDATA>")},
        {"xml page", LoopbackHttpServer::Reply(200, "<?xml version=\"1.0\"?><err/>"),
         Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败，银行返回内容格式非法</ERRMSG></KPXDATA>")},
        {"status 404", LoopbackHttpServer::Reply(404, "gone"),
         Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败:对端返回失败，状态码404: Not Found</ERRMSG>"
              "</KPXDATA>")},
    };
    Start("A", "CMDSTR=/r");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_bank.Script({c.reply});
        const testsupport::BankRun run = m_driver->Request("TRSCOD=R", message);
        EXPECT_EQ(0, run.result) << run.error;
        EXPECT_EQ(c.answer, run.answer);
    }
    EXPECT_FALSE(Logged("CANARY-lzca-file"));
    EXPECT_FALSE(Logged(Base64Encode(file)));
    EXPECT_TRUE(Logged(Utf8("回单内容日志中不显示")) || Logged("回单内容日志中不显示"));

    // A failed send: result 1, the send's text, and the failure envelope too.
    std::string error;
    unsigned short closedPort = 0;
    { platform::UniqueFd closed = platform::ListenTcp("127.0.0.1", 0, &closedPort, &error); }
    Start("A", "CMDSTR=/r", closedPort);
    const testsupport::BankRun run = m_driver->Request("TRSCOD=R", message);
    EXPECT_EQ(1, run.result);
    EXPECT_FALSE(run.error.empty());
    EXPECT_EQ(Utf8("<KPXDATA><RETCOD>1</RETCOD><ERRMSG>下载回单文件失败:" + run.error + "</ERRMSG></KPXDATA>"),
              run.answer);
}

}  // namespace
