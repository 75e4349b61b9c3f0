// LSB (the HTTP signer's text is the bank's body, receipts by URL) and LSC/SDA (a node signed
// at the socket signer on the bank's host, the body length in the head) through the exports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "banks/http/CLscBank.h"
#include "foundation/Base64.h"
#include "foundation/QVString.h"
#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;
using Mode = SignServerPeer::Mode;

using testsupport::BodyOf;

// Three peers stand ready: the bank, the HTTP signer used by LSB and the socket signer used by LSC
// and SDA. Which of them was reached is checked as well as the answer.
class PassThroughSignTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.StartError();
        ASSERT_TRUE(m_signer.Started()) << m_signer.StartError();
        ASSERT_NE(0, m_socketSigner.Port()) << m_socketSigner.Error();
        m_bank.Script({LoopbackHttpServer::Reply(200, "<ok>答</ok>")});
    }

    // Makes a new driver on every call and sends one request. SIGNPT first names the HTTP signer;
    // the LSC and SDA tests repeat it in more with the socket signer's port, and the later value
    // wins. A failed Init is returned as the run, so its error shows up in the caller's checks.
    testsupport::BankRun Run(const char* bankType, const char* version, const std::string& more,
                             const std::string& message) {
        m_driver.reset();
        m_driver = std::make_unique<testsupport::BankDriver>();
        const std::string init = testsupport::BankDriver::InitText(
            bankType, version, m_bank.Port(),
            "CMDSTR=/bank ;SIGNPT=" + std::to_string(m_signer.Port()) + " ;SIGNCT=text/sign ;" + more);
        const testsupport::BankRun started = m_driver->Init(init);
        if (started.result != 0) return started;
        return m_driver->Request("TRSCOD=T1", message);
    }
    std::string SocketPort() const { return std::to_string(m_socketSigner.Port()); }
    void TearDown() override { m_driver.reset(); }

    LoopbackHttpServer m_bank;
    LoopbackHttpServer m_signer;
    SignServerPeer m_socketSigner;
    std::unique_ptr<testsupport::BankDriver> m_driver;
};

// ---- LSB ----

TEST_F(PassThroughSignTest, LsbSendsTheSignersTextAsTheWholeBody) {
    // PAY is not in the DWLCOD list R1|R2, so the message is signed and sent instead of being
    // taken as a receipt request.
    const std::string message = "<r><KPXDATA><BUSTYP>PAY</BUSTYP></KPXDATA><a>金额</a></r>";
    m_signer.Script({LoopbackHttpServer::Reply(200, "<result>0</result><sign>BODY&amp;签</sign>")});
    const testsupport::BankRun run = Run("LSB", "N", "DWLCOD=R1|R2", message);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<ok>答</ok>", run.answer);
    // The whole message, block included, in the host's code page.
    EXPECT_EQ(message, BodyOf(m_signer.LastRequest()));
    EXPECT_THAT(m_signer.LastRequest(), HasSubstr("Content-Type: text/sign"));
    // The signer's text is passed on as it came: its escaped ampersand is not decoded.
    EXPECT_EQ("BODY&amp;签", BodyOf(m_bank.LastRequest()));
}

TEST_F(PassThroughSignTest, LsbSigningFailuresSendNothing) {
    struct Case {
        const char* name;
        std::vector<LoopbackHttpServer::Answer> signer;
        std::string message;
        std::string error;
    } const cases[] = {
        {"refused with a page", {LoopbackHttpServer::Reply(200, "<result>9</result><html><title>无权签名</title></html>")},
         "<r/>", "预处理业务报文失败:无权签名"},
        {"empty signature", {LoopbackHttpServer::Reply(200, "<result>0</result><sign></sign>")}, "<r/>",
         "预处理业务报文失败:签名失败，签名数据为空！"},
        {"no result", {LoopbackHttpServer::Reply(200, "<sign>S</sign>")}, "<r/>", "预处理业务报文失败:"},
        {"signer gone", {{"", 0, true}}, "<r/>", "预处理业务报文失败:发送请求数据失败！错误信息："},
    };
    // A refusal takes its reason from the title of the page in the signer's reply, while an empty
    // signature gets a fixed text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_signer.Script(c.signer);
        const std::size_t before = m_bank.Requests().size();
        const testsupport::BankRun run = Run("LSB", "N", "", c.message);
        EXPECT_EQ(1, run.result);
        // A check of the beginning only, since the text after a failed send can vary.
        EXPECT_THAT(run.error, StartsWith(c.error));
        EXPECT_EQ(before, m_bank.Requests().size());
    }
}

TEST_F(PassThroughSignTest, LsbFailureTextsAreCutTo250Bytes) {
    const std::string title(300, 'x');
    m_signer.Script({LoopbackHttpServer::Reply(200, "<result>9</result><title>" + title + "</title>")});
    const testsupport::BankRun run = Run("LSB", "N", "", "<r/>");
    EXPECT_EQ(1, run.result);
    // The limit applies to the reason alone: the prefix is put in front after the cut, so the
    // whole text is longer than 250 bytes.
    EXPECT_EQ("预处理业务报文失败:" + title.substr(0, 250), run.error);
}

TEST_F(PassThroughSignTest, LsbReceiptsComeFromTheUrl) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    std::unique_ptr<LoopbackHttpServer> trusted = https.Server({"127.0.0.1"});
    // The false gives this server a certificate from an authority that CaFile() does not hold.
    std::unique_ptr<LoopbackHttpServer> unknown = https.Server({"127.0.0.1"}, false);
    ASSERT_TRUE(trusted && unknown) << https.Error();
    ScopedEnvironment ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    LoopbackHttpServer plain;
    // Length 26 covers the NUL inside the text, the 0xff and the literal's closing NUL: 5 + 18 + 1
    // + 1 + 1.
    const std::string receipt = std::string("%PDF CANARY-lsb-receipt\0\xff", 26);
    for (LoopbackHttpServer* server : {&plain, trusted.get(), unknown.get()}) {
        server->Script({LoopbackHttpServer::Reply(200, receipt, "application/pdf")});
    }
    LoopbackHttpServer empty;
    empty.Script({LoopbackHttpServer::Reply(200, "")});
    LoopbackHttpServer missing;
    missing.Script({LoopbackHttpServer::Reply(404, "<html>no</html>")});
    auto url = [](const char* scheme, const LoopbackHttpServer& s) {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(s.Port()) + "/r/1.pdf?id=7";
    };
    // One fixed text serves the rejected certificate and the 404 alike; the cause is not in the
    // answer.
    const std::string failed = "<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>Download Failed</ERRMSG>\r\n</KPXDATA>";
    // Zero bytes still count as a receipt here: RETCOD 0 with an empty FILCET.
    auto good = [](const std::string& bytes) {
        return "<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILCET>" + Base64Encode(bytes) + "</FILCET>\r\n</KPXDATA>";
    };
    struct Case {
        const char* name;
        std::string url;
        int result;
        std::string answer;
    } const cases[] = {
        {"http", url("http", plain), 0, good(receipt)},
        {"https", url("https", *trusted), 0, good(receipt)},
        {"zero bytes", url("http", empty), 0, good("")},
        {"certificate of an unknown authority", url("https", *unknown), 1, failed},
        {"status 404", url("http", missing), 1, failed},
        {"no FILURL", "", 1, "(null)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty url leaves the FILURL element out altogether, which is how the missing address
        // is tested.
        const std::string message =
            "<r><KPXDATA><BUSTYP>R2</BUSTYP>" + (c.url.empty() ? "" : "<FILURL>" + c.url + "</FILURL>") +
            "</KPXDATA></r>";
        const testsupport::BankRun run = Run("LSB", "N", "DWLCOD=R1|R2", message);
        EXPECT_EQ(c.result, run.result) << run.error;
        EXPECT_EQ(c.answer, run.answer);
        if (c.url.empty()) {
            EXPECT_EQ("FILURL为空", run.error);
        } else if (c.result == 0) {
            EXPECT_FALSE(m_driver->LogsWith("<FILCET>电子回单内容日志中不显示</FILCET>").empty());
        }
        // Checked for the failing rows too, in both raw and Base64 form.
        EXPECT_TRUE(m_driver->LogsWith("CANARY-lsb-receipt").empty());
        EXPECT_TRUE(m_driver->LogsWith(Base64Encode(receipt)).empty());
    }
    EXPECT_EQ("GET /r/1.pdf?id=7 HTTP/1.1", plain.LastRequest().substr(0, plain.LastRequest().find("\r\n")));
    EXPECT_EQ(0, trusted->FailedHandshakes());
    // At least one rather than exactly one, so a client that tries again does not break the test.
    EXPECT_GE(unknown->FailedHandshakes(), 1);
    // Neither the signer nor the bank saw any of it.
    EXPECT_TRUE(m_signer.Requests().empty());
    EXPECT_TRUE(m_bank.Requests().empty());
}

// ---- LSC and SDA ----

const std::string kLscHead = "LSC0001" + std::string(41, '0');  // 48 characters

TEST_F(PassThroughSignTest, LscAndSdaWriteTheBodyLengthIntoTheHead) {
    // The answer comes in pieces, so the adapter has to keep reading until the whole reply is
    // there.
    m_socketSigner.Answer(Mode::kInPieces, "<msg><signed_data>SOCK</signed_data></msg>", 7);
    // SIGNIP names another host: the signer stands on SERVIP.
    const std::string init = "SIGNIP=192.0.2.1 ;SIGNPT=" + SocketPort() +
                             " ;SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>";
    const std::string start = "<r><body>中文</body><sign></sign><p>";
    // Leaves room for the 4 characters of SOCK and the 8 of the closing tags: the body is 296
    // bytes unsigned and 300 signed, so a length taken before signing would show as 00000296.
    const std::string body = start + std::string(300 - start.size() - 4 - 8, 'x') + "</p></r>";  // 300 once signed
    // The eight Z fill the length field and must be overwritten.
    const std::string message = kLscHead + "ZZZZZZZZ" + body;
    for (const char* bankType : {"LSC", "SDA"}) {
        SCOPED_TRACE(bankType);
        const testsupport::BankRun run = Run(bankType, "N", init, message);
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ("<ok>答</ok>", run.answer);
        const std::string signedBody = ReplaceAll(body, "<sign></sign>", "<sign>SOCK</sign>");
        ASSERT_EQ(300u, signedBody.size());
        EXPECT_EQ(kLscHead + "00000300" + signedBody, BodyOf(m_bank.LastRequest()));
        // The 4 counts bytes in the host's code page, two for either character.
        EXPECT_THAT(m_socketSigner.Requests().back(),
                    HasSubstr("<origin_data_len>4</origin_data_len>\r\n<origin_data>中文</origin_data>"));
    }
}

TEST_F(PassThroughSignTest, LscFailuresSendNothing) {
    const std::string init = "SIGNPT=" + SocketPort() + " ;SIGNTM=1 ;SIGNOD=<body>|</body> ;RESNOD=<sign>|</sign>";
    const std::string message = kLscHead + "00000000<r><body>B</body><sign></sign></r>";
    struct Case {
        const char* name;
        SignServerPeer::Reply signer;
        std::string message;
        std::string error;
    } const cases[] = {
        {"empty signature", {Mode::kWhole, "<signed_data></signed_data>"}, message,
         "预处理业务报文失败:签名失败，签名数据为空！"},
        {"no signature", {Mode::kWhole, "<error_no>1</error_no>"}, message,
         "预处理业务报文失败:签名失败，签名结果缺失"},
        {"signer silent", {Mode::kStall, ""}, message, "预处理业务报文失败:从签名服务器获取数据失败(recv), "},
        {"signer answers and stays", {Mode::kAnswerThenHold, "<signed_data>S</signed_data>"}, message,
         "预处理业务报文失败:从签名服务器获取数据失败(recv), "},
        {"no head", {Mode::kWhole, "<signed_data>S</signed_data>"}, "<body>B</body><sign></sign>",
         "预处理业务报文失败:交换中心请求报文格式不正确"},
    };
    // An answer that is complete but whose sender keeps the connection open still fails in recv:
    // the reader takes the close as the end of the reply. The message without a head has 27
    // characters, fewer than the 56 that must precede a body.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_socketSigner.Answers({c.signer});
        const testsupport::BankRun run = Run("LSC", "N", init, c.message);
        EXPECT_EQ(1, run.result);
        EXPECT_THAT(run.error, StartsWith(c.error));
    }
    // Checked once after the loop, as the same bank stands behind all rows and none may reach it.
    EXPECT_TRUE(m_bank.Requests().empty());
}

// Calls the text builder directly, without driver or peers, so that sizes beyond the field can be
// tried.
TEST(LscWireTextTest, LengthField) {
    struct Case {
        std::size_t bodySize;
        bool ok;
        std::string field;
    } const cases[] = {
        {1, true, "00000001"}, {300, true, "00000300"},
        {100000000, false, ""}, {0, false, ""},
    };
    // Eight digits hold at most 99999999, so 100000000 with its nine does not fit; that row builds
    // a text of about 100 MB. An empty body is refused as well, but with the format error.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bodySize);
        const std::string text = kLscHead + "ABCDEFGH" + std::string(c.bodySize, 'b');
        std::string wire = "unchanged";
        char err[64] = {};
        EXPECT_EQ(c.ok, Norvabank::LscWireText(text, wire, err, sizeof err));
        if (c.ok) {
            // Eight characters replace eight, so the size does not change and the body stays at
            // offset 56.
            EXPECT_EQ(text.size(), wire.size());
            EXPECT_EQ(kLscHead + c.field, wire.substr(0, 56));
            EXPECT_EQ(0, wire.compare(56, std::string::npos, text, 56, std::string::npos));
        } else {
            EXPECT_EQ(c.bodySize ? "交换中心请求报文过长" : "交换中心请求报文格式不正确", std::string(err));
        }
    }
}

}  // namespace
