#include "security/SignServerClient.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/QVProperty.h"
#include "foundation/SystemInfo.h"
#include "peers/SignServerPeer.h"
#include "security/SignServerMessage.h"
#include "support/ClosedPort.h"

namespace {

using Mode = SignServerPeer::Mode;

const std::string kSignRequestOfAbc =
    "<?xml version='1.0' encoding='gb2312'?>\r\n"
    "<msg>\r\n"
    "<msg_head>\r\n"
    "<msg_type>0</msg_type>\r\n"
    "<msg_id>1005</msg_id>\r\n"
    "<msg_sn>0</msg_sn>\r\n"
    "<version>1</version>\r\n"
    "</msg_head>\r\n"
    "<msg_body>\r\n"
    "<origin_data_len>3</origin_data_len>\r\n"
    "<origin_data>abc</origin_data>\r\n"
    "</msg_body>\r\n"
    "</msg>";

// The data and signature go in as they are: GBK bytes counted as bytes, markup not escaped.
const std::string kVerifyRequestOfGbk =
    "<?xml version='1.0' encoding='gb2312'?>\r\n"
    "<msg>\r\n"
    "<msg_head>\r\n"
    "<msg_type>0</msg_type>\r\n"
    "<msg_id>1006</msg_id>\r\n"
    "<msg_sn>0</msg_sn>\r\n"
    "<version>1</version>\r\n"
    "</msg_head>\r\n"
    "<msg_body>\r\n"
    "<origin_data_len>8</origin_data_len>\r\n"
    "<origin_data>金额<&>1</origin_data>\r\n"
    "<signed_data>c2ln+/=</signed_data>\r\n"
    "</msg_body>\r\n"
    "</msg>";

const std::string kLongSignature(30000, 'S');

struct ExchangeCase {
    const char* name;
    int type;
    Mode mode;
    std::string reply;
    bool ok;
    std::string signature;  // what the caller's signature holds afterwards
    std::string error;      // the caller's buffer afterwards
    std::size_t pieceSize = 3;
};
void PrintTo(const ExchangeCase& row, std::ostream* os) { *os << row.name; }

const std::string kUntouched = "untouched";
const std::string kIncomplete = "验签失败！原因：签名服务器返回报文不完整";

const ExchangeCase kExchanges[] = {
    {"SignWhole", 1, Mode::kWhole, "<msg><msg_body><signed_data>U0lH</signed_data></msg_body></msg>", true, "U0lH",
     kUntouched},
    {"SignInPieces", 1, Mode::kInPieces, "<msg><msg_body><signed_data>U0lH</signed_data></msg_body></msg>", true,
     "U0lH", kUntouched},
    {"SignLongInPieces", 1, Mode::kInPieces, "<signed_data>" + kLongSignature + "</signed_data>", true,
     kLongSignature, kUntouched, 4000},
    {"SignIgnoresErrorNo", 1, Mode::kWhole, "<error_no>E1</error_no><signed_data>U0lH</signed_data>", true, "U0lH",
     kUntouched},
    {"SignFirstElementWins", 1, Mode::kWhole, "<signed_data>A</signed_data><signed_data>B</signed_data>", true, "A",
     kUntouched},
    {"SignWithoutSignature", 1, Mode::kWhole, "<msg><error_no>E1</error_no></msg>", false, "old", "签名结果缺失"},
    {"SignEmptySignature", 1, Mode::kWhole, "<msg><signed_data></signed_data></msg>", false, "old", "签名结果缺失"},
    {"SignTagsReversed", 1, Mode::kWhole, "</signed_data>U0lH<signed_data>", false, "old", "签名结果缺失"},
    {"SignNothing", 1, Mode::kWhole, "", false, "old", "签名结果缺失"},
    {"SignGarbled", 1, Mode::kGarbled, "<msg><signed_data>U0lH</signed_data></msg>", false, "old", "签名结果缺失"},
    {"VerifyNoErrorNo", 0, Mode::kWhole, "<msg><msg_body></msg_body></msg>", true, "c2ln+/=", kUntouched},
    {"VerifyEmptyErrorNo", 0, Mode::kInPieces, "<msg><msg_body><error_no></error_no></msg_body></msg>", true,
     "c2ln+/=", kUntouched},
    {"VerifyErrorNo", 0, Mode::kWhole, "<msg><msg_body><error_no>9001签名无效</error_no></msg_body></msg>", false,
     "c2ln+/=", "验签失败！原因：9001签名无效"},
    {"VerifyErrorNoInPieces", 0, Mode::kInPieces, "<msg><error_no>-1</error_no></msg>", false, "c2ln+/=",
     "验签失败！原因：-1"},
    {"VerifyNothing", 0, Mode::kWhole, "", false, "c2ln+/=", kIncomplete},
    {"VerifyCutShort", 0, Mode::kWhole, "<msg><msg_body>", false, "c2ln+/=", kIncomplete},
    {"VerifyGarbled", 0, Mode::kGarbled, "<msg><msg_body></msg_body></msg>", false, "c2ln+/=", kIncomplete},
};

class SignServerClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(0, m_peer.Port()) << m_peer.Error();
        m_params.Set("SIGNIP", "127.0.0.1");
        m_params.Set("SIGNPT", std::to_string(m_peer.Port()));
        m_params.Set("SIGNTM", "10");
    }

    // Runs one call with an error buffer that starts as kUntouched.
    bool Call(int type, const std::string& data, std::string& signature) {
        std::memset(m_err, 0, sizeof m_err);
        std::memcpy(m_err, kUntouched.data(), kUntouched.size());
        return CallSignServer(type, data, signature, m_params, m_err, sizeof m_err);
    }

    SignServerPeer m_peer;
    QVProperty m_params;
    char m_err[256] = {};
};

class SignServerExchangeTest : public SignServerClientTest, public ::testing::WithParamInterface<ExchangeCase> {};

TEST_P(SignServerExchangeTest, AnswerFormsGiveTheirResult) {
    const ExchangeCase& c = GetParam();
    m_peer.Answer(c.mode, c.reply, c.pieceSize);
    std::string signature = c.type == 1 ? "old" : "c2ln+/=";
    const std::string data = c.type == 1 ? "abc" : "金额<&>1";
    EXPECT_EQ(c.ok, Call(c.type, data, signature));
    EXPECT_EQ(c.signature, signature);
    EXPECT_EQ(c.error, std::string(m_err));
    const std::vector<std::string> requests = m_peer.Requests();
    ASSERT_EQ(1u, requests.size());
    EXPECT_EQ(c.type == 1 ? kSignRequestOfAbc : kVerifyRequestOfGbk, requests[0]);
}

INSTANTIATE_TEST_SUITE_P(, SignServerExchangeTest, ::testing::ValuesIn(kExchanges),
                         [](const ::testing::TestParamInfo<ExchangeCase>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(SignServerClientTest, EmptyDataIsStillSent) {
    m_peer.Answer(Mode::kWhole, "<signed_data>X</signed_data>");
    std::string signature;
    ASSERT_TRUE(Call(1, "", signature)) << m_err;
    ASSERT_EQ(1u, m_peer.Requests().size());
    EXPECT_NE(std::string::npos,
              m_peer.Requests()[0].find("<origin_data_len>0</origin_data_len>\r\n<origin_data></origin_data>\r\n"));
    EXPECT_EQ(BuildSignServerRequest(1, "", "ignored when signing"), m_peer.Requests()[0]);
}

TEST_F(SignServerClientTest, ServerThatKeepsTheConnectionOpenTimesOut) {
    m_params.Set("SIGNTM", "1");
    m_peer.Answer(Mode::kStall);
    std::string signature = "old";
    EXPECT_FALSE(Call(1, "abc", signature));
    EXPECT_EQ("从签名服务器获取数据失败(recv), " + GetErrorText(ETIMEDOUT), std::string(m_err));
    EXPECT_EQ("old", signature);
    ASSERT_EQ(1u, m_peer.Requests().size());
    EXPECT_EQ(kSignRequestOfAbc, m_peer.Requests()[0]);
}

TEST_F(SignServerClientTest, FailuresBeforeAnyExchange) {
    const unsigned short closedPort = testsupport::ClosedPort();
    const std::string refused = "与签名服务器建立连接失败(connect), " + GetErrorText(ECONNREFUSED);
    const std::string invalid = "与签名服务器建立连接失败(connect), " + GetErrorText(EINVAL);
    struct Case {
        const char* name;
        int type;
        std::string ip;
        std::string port;
        std::string error;
    } const cases[] = {
        {"type 2", 2, "127.0.0.1", "1", "签名请求类型参数不合法！"},
        {"type -1", -1, "127.0.0.1", "1", "签名请求类型参数不合法！"},
        {"refused", 1, "127.0.0.1", std::to_string(closedPort), refused},
        {"host name is not looked up", 1, "localhost", std::to_string(m_peer.Port()), invalid},
        {"empty address", 0, "", std::to_string(m_peer.Port()), invalid},
        {"port above 16 bits", 1, "127.0.0.1", std::to_string(65536 + m_peer.Port()), invalid},
        {"port zero", 1, "127.0.0.1", "", invalid},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_params.Set("SIGNIP", c.ip);
        m_params.Set("SIGNPT", c.port);
        std::string signature = "old";
        EXPECT_FALSE(Call(c.type, "abc", signature));
        EXPECT_EQ(c.error, std::string(m_err));
        EXPECT_EQ("old", signature);
    }
    EXPECT_TRUE(m_peer.Requests().empty());
}

TEST_F(SignServerClientTest, HexadecimalPortAndShortErrorBuffer) {
    char hex[16];
    std::snprintf(hex, sizeof hex, "0x%x", m_peer.Port());
    m_params.Set("SIGNPT", hex);
    m_peer.Answer(Mode::kWhole, "<msg><error_no>12345678</error_no></msg>");
    std::string signature = "c2ln";
    char small[12];
    EXPECT_FALSE(CallSignServer(0, "abc", signature, m_params, small, sizeof small));
    EXPECT_EQ(std::string("验签失败！原因：12345678").substr(0, 10), std::string(small));
    EXPECT_FALSE(CallSignServer(0, "abc", signature, m_params, nullptr, 0));
    EXPECT_EQ(2u, m_peer.Requests().size());
}

TEST(SignServerTimeoutTest, SecondsBecomeMilliseconds) {
    const struct {
        const char* text;
        int millis;
    } cases[] = {
        {"", 120000}, {"30", 30000}, {"1", 1000}, {"0x10", 16000}, {" 5", 5000},
        // A wait of zero or less would block for ever on the original platform's socket option.
        {"0", 120000}, {"-5", 120000}, {"abc", 120000}, {"99999999999", INT_MAX},
    };
    for (const auto& c : cases) {
        QVProperty params;
        params.Set("SIGNTM", c.text);
        EXPECT_EQ(c.millis, SignServerTimeoutMillis(params)) << "'" << c.text << "'";
    }
    EXPECT_EQ(120000, SignServerTimeoutMillis(QVProperty()));
}

}  // namespace
