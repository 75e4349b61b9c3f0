/*
 * Checks the exchange with the INFOSEC signing front on its own, without a bank around it. The
 * fixture points the settings at a loopback peer that waits for a whole HTTP request; a test then
 * changes single settings, scripts the peer's answer and calls the fixture's wrapper, which turns
 * a signature or a failure into one string. Along the way the exact request bytes, the reading of
 * the result and signature fields, and the failure texts are compared. The last tests need no
 * peer: they cover the time-out text and the answer parser directly.
 */
#include "banks/http/common/InfosecSignExchange.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/TException.h"
#include "peers/SignServerPeer.h"
#include "support/ClosedPort.h"

namespace {

using Mode = SignServerPeer::Mode;
using ::testing::HasSubstr;
using ::testing::StartsWith;

// A complete good answer, used also where the exchange must fail for another reason, such as a
// connection kept open.
const std::string kSigned = "HTTP/1.1 200 OK\r\n\r\n<result>0</result><TITLE></TITLE><sign>SIG==</sign>";

class InfosecFront : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(0, m_front.Port()) << m_front.Error();
        m_front.SetRequestEnd(SignServerPeer::HttpRequestEnd());
        m_settings.host = "127.0.0.1";
        m_settings.port = std::to_string(m_front.Port());
        // One second, so that the rows in which the peer stalls or holds the connection end
        // quickly.
        m_settings.receiveTimeoutMs = 1000;
    }
    // The exchange's signature, or "!" + the failure text.
    std::string Sign(const std::string& body) {
        try {
            return InfosecSign(body, m_settings);
        } catch (const TException& e) {
            return "!" + e.GetMsg();
        }
    }

    SignServerPeer m_front;
    InfosecSettings m_settings;
};

TEST_F(InfosecFront, SendsTheModelRequestAndReadsTheTrimmedSign) {
    // Cut into small pieces and sent with status 500: the exchange must join the pieces and go by
    // the result field, not the status line.
    m_front.Answer(Mode::kInPieces, "HTTP/1.1 500 Internal\r\n\r\n<result> 0 </result><sign> SIG== </sign>", 7);
    EXPECT_EQ("SIG==", Sign("<body>X</body>"));
    const std::vector<std::string> requests = m_front.Requests();
    ASSERT_EQ(1u, requests.size());
    // Content-Length 14 is the body alone: 6 for "<body>", 1 for "X" and 7 for "</body>".
    EXPECT_EQ("POST / HTTP/1.1\r\nContent-Type: INFOSEC_SIGN/1.0\r\nContent-Length: 14\r\n"
              "Expect: 100-continue\r\nConnection: Keep-Alive\r\nHost: 127.0.0.1\r\n\r\n<body>X</body>",
              requests[0]);
}

TEST_F(InfosecFront, SettingsChangeContentTypeHeaderBodyAndFields) {
    m_settings.contentType = "INFOSEC_VERIFY_SIGN/1.0";
    m_settings.expectLine = false;
    m_settings.bodyForm = InfosecBodyForm::kWithoutKpxData;
    m_settings.signTag = "sic";
    m_front.Answer(Mode::kWhole, "<result>0</result><sic>plain</sic>");
    EXPECT_EQ("plain", Sign("<r><KPXDATA><A>1</A></KPXDATA><b>中</b></r>"));
    // The length is taken after the KPXDATA block is cut: 14 bytes of tags and two for the
    // character make 16.
    EXPECT_EQ("POST / HTTP/1.1\r\nContent-Type: INFOSEC_VERIFY_SIGN/1.0\r\nContent-Length: 16\r\n"
              "Connection: Keep-Alive\r\nHost: 127.0.0.1\r\n\r\n<r><b>中</b></r>",
              m_front.Requests().at(0));

    // Now just the <body> element is sent, with the blanks around its text trimmed; the other
    // settings stay as set above.
    m_settings.bodyForm = InfosecBodyForm::kElement;
    EXPECT_EQ("plain", Sign("<r><body>  X </body></r>"));
    EXPECT_THAT(m_front.Requests().at(1), ::testing::EndsWith("\r\n\r\n<body>X</body>"));
}

TEST_F(InfosecFront, AnswersInTurnPerConnection) {
    m_front.Answers({{Mode::kWhole, "<result>1</result><TITLE> 密钥错误 </TITLE>"}, {Mode::kWhole, kSigned}});
    EXPECT_EQ("!签名结果错误: 密钥错误", Sign("a"));
    EXPECT_EQ("SIG==", Sign("b"));
    EXPECT_EQ("SIG==", Sign("c"));  // the last answer repeats
}

struct FrontFailure {
    const char* name;
    Mode mode;
    std::string answer;
    std::string failure;  // the start of the text
};
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// FrontFailure; failures then show the row's name instead of its bytes.
void PrintTo(const FrontFailure& row, std::ostream* os) { *os << row.name; }

class InfosecFrontFailure : public InfosecFront, public ::testing::WithParamInterface<FrontFailure> {};

TEST_P(InfosecFrontFailure, FailsWithItsText) {
    m_front.Answer(GetParam().mode, GetParam().answer);
    EXPECT_THAT(Sign("<body>X</body>"), StartsWith("!" + GetParam().failure));
}

// A result other than "0" after trimming blanks is refused, as is a missing or unreadable one; the
// title follows the text when there is one. The names become test names, so they have to be unique
// and free of blanks.
const FrontFailure kFrontFailures[] = {
    {"Refused", Mode::kWhole, "<result>1</result><TITLE>证书无效</TITLE>", "签名结果错误: 证书无效"},
    {"ResultTwoZeros", Mode::kWhole, "<result>00</result><sign>S</sign>", "签名结果错误: "},
    {"ResultWithTab", Mode::kWhole, "<result>\t0</result><sign>S</sign>", "签名结果错误: "},
    {"ResultEndFirst", Mode::kWhole, "</result>0<result><sign>S</sign>", "签名结果错误: "},
    {"Silent", Mode::kWhole, "", "签名结果错误: "},
    {"Garbled", Mode::kGarbled, kSigned, "签名结果错误: "},
    // The whole answer arrived, but a front that keeps the connection fails on the time-out.
    {"HoldsTheConnection", Mode::kAnswerThenHold, kSigned, "从签名服务器接收数据失败(recv): 错误码:"},
    {"Stalls", Mode::kStall, "", "从签名服务器接收数据失败(recv): 错误码:"},
};
INSTANTIATE_TEST_SUITE_P(, InfosecFrontFailure, ::testing::ValuesIn(kFrontFailures),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(InfosecFront, ConnectFailsForNamesBadPortsAndClosedPorts) {
    InfosecSettings settings = m_settings;
    // The table holds its own copies of the strings, so changing m_settings inside the loop does
    // not disturb later rows. The host must be a numeric address; an empty port, 0 and 70000 are
    // refused.
    for (const auto& [host, port] : std::vector<std::pair<std::string, std::string>>{
             {"localhost", m_settings.port}, {"127.0.0.1", ""}, {"127.0.0.1", "0"}, {"127.0.0.1", "70000"}}) {
        m_settings.host = host;
        m_settings.port = port;
        EXPECT_THAT(Sign("x"), StartsWith("!与工行前置机建立连接失败(connect): 错误码:")) << host << ":" << port;
    }
    m_settings = settings;
    const unsigned short closedPort = testsupport::ClosedPort();
    m_settings.port = std::to_string(closedPort);
    EXPECT_THAT(Sign("x"), StartsWith("!与工行前置机建立连接失败(connect): 错误码:"));
    // The front listened throughout, so a port or name resolved too generously would have left a
    // request here.
    EXPECT_TRUE(m_front.Requests().empty());
}

TEST_F(InfosecFront, OwnTextsAndTheBufferForm) {
    m_settings.resultText = " 签名结果错误:";
    m_front.Answer(Mode::kWhole, "<result>1</result><TITLE>T</TITLE>");
    std::string signature = "kept";
    // At two bytes a character the expected text takes 1 + 12 + 1 + 1 = 15 bytes, which with the
    // closing zero just fills the buffer.
    char err[16] = {};
    EXPECT_FALSE(InfosecSign("x", m_settings, signature, err, sizeof err));
    // On failure this form reports through the buffer and leaves the caller's signature as it was.
    EXPECT_EQ("kept", signature);
    EXPECT_EQ(std::string(" 签名结果错误:T"), err);

    // This way of waiting also ends in a failure when the front answers and keeps the connection
    // open.
    m_settings.wait = InfosecWait::kReadableSeconds;
    m_settings.readableSeconds = 1;
    m_front.Answer(Mode::kAnswerThenHold, kSigned);
    m_settings.receiveText = "从签名服务器接收数据失败(recv)[";
    m_settings.textEnd = "]";
    const std::string failure = Sign("x");
    EXPECT_THAT(failure, StartsWith("!从签名服务器接收数据失败(recv)[错误码:"));
    EXPECT_THAT(failure, ::testing::EndsWith("]"));
}

// Seconds from 1 to 86400 (one day) are taken, in decimal or hex: "0x1E" is 30 and gives 30000 ms.
// Other values, overflowing ones included, fall back to 60000.
TEST(InfosecTimeout, SecondsBoundedWithTheDefault) {
    const std::vector<std::pair<std::string, int>> cases = {
        {"30", 30000}, {"0x1E", 30000}, {"", 60000},  {"0", 60000},          {"abc", 60000},
        {"-5", 60000}, {"1", 1000},     {"86400", 86400000}, {"86401", 60000}, {"99999999999", 60000}};
    for (const auto& [text, ms] : cases) EXPECT_EQ(ms, InfosecTimeoutMillis(text)) << text;
}

TEST(InfosecAnswer, FieldsAreTrimmedBlanksOnly) {
    InfosecSettings settings;
    EXPECT_EQ("", ReadInfosecAnswer("<result>0</result>", settings));  // an empty sign is no failure here
    // The fields may come in either order, and a blank inside the signature is kept.
    EXPECT_EQ("a b", ReadInfosecAnswer("<sign>  a b </sign><result> 0</result>", settings));
}

}  // namespace
