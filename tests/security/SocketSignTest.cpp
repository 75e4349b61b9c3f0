#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "banks/http/common/SocketSignRows.h"
#include "foundation/QVProperty.h"
#include "foundation/SystemInfo.h"
#include "foundation/TException.h"
#include "peers/SignServerPeer.h"
#include "security/SignServerClient.h"
#include "support/ClosedPort.h"

namespace {

using Mode = SignServerPeer::Mode;

const std::string kBodyOfAbc =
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
const std::string kStandardRequest = "<?xml version='1.0' encoding='gb2312'?>\r\n" + kBodyOfAbc;
const std::string kGbkRequest = "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n" + kBodyOfAbc;
// A document of 263 bytes: five digits of length in front.
const std::string kFramedRequest = "00263" + kStandardRequest;

const std::string kUntouched = "untouched";

struct Row {
    const char* name;
    SocketSignSettings settings;
    std::string request;
};

const Row kRows[] = {
    {"LSC", LscSocketSign(), kStandardRequest},
    {"NBB", NbbSocketSign(), kGbkRequest},
    {"ZZR", ZzrSocketSign(), kFramedRequest},
    {"BSH", BshSocketSign(), kGbkRequest},
};

class SocketSignTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(0, m_peer.Port()) << m_peer.Error();
        m_params.Set("SERVIP", "127.0.0.1");
        m_params.Set("SIGNIP", "192.0.2.1");  // not the server of these banks
        m_params.Set("SIGNPT", std::to_string(m_peer.Port()));
        m_params.Set("SIGNTM", "10");
    }

    // One call; thrown texts come back in *thrown, the buffer starts as kUntouched.
    bool Call(const SocketSignSettings& settings, std::string& signature, std::string* thrown = nullptr) {
        std::memset(m_err, 0, sizeof m_err);
        std::memcpy(m_err, kUntouched.data(), kUntouched.size());
        try {
            return SignAtSocketServer("abc", signature, m_params, m_err, sizeof m_err, settings);
        } catch (const TException& e) {
            if (thrown) *thrown = e.GetMsg();
            return false;
        }
    }

    SignServerPeer m_peer;
    QVProperty m_params;
    char m_err[256] = {};
};

TEST_F(SocketSignTest, AnswersGiveEachBankItsResult) {
    struct Answer {
        const char* name;
        std::string reply;
        // Per row (LSC, NBB, ZZR, BSH): the result, the signature and the buffer afterwards.
        bool ok[4];
        std::string signature[4];
        std::string error[4];
    };
    const std::string kEmpty = "签名失败，签名数据为空！";
    const Answer answers[] = {
        {"signed", "<msg><signed_data>U0lH</signed_data></msg>", {true, true, true, true},
         {"U0lH", "U0lH", "U0lH", "U0lH"}, {kUntouched, kUntouched, kUntouched, kUntouched}},
        {"first element wins", "<signed_data>A</signed_data><signed_data>B</signed_data>", {true, true, true, true},
         {"A", "A", "A", "A"}, {kUntouched, kUntouched, kUntouched, kUntouched}},
        {"empty signature", "<signed_data></signed_data>", {false, false, true, false}, {"old", "old", "", "old"},
         {kEmpty, kEmpty, kUntouched, kEmpty}},
        {"end tag missing", "<signed_data>U0lH", {false, false, true, false}, {"old", "old", "", "old"},
         {kEmpty, kEmpty, kUntouched, kEmpty}},
        {"no signature", "<msg><error_no>E1</error_no></msg>", {false, false, false, false},
         {"old", "old", "old", "old"}, {"签名失败，签名结果缺失", "签名失败！", kUntouched, kEmpty}},
        {"nothing", "", {false, false, false, false}, {"old", "old", "old", "old"},
         {"签名失败，签名结果缺失", "签名失败！", kUntouched, kEmpty}},
    };
    for (const Answer& a : answers) {
        for (int r = 0; r < 4; ++r) {
            SCOPED_TRACE(std::string(a.name) + " / " + kRows[r].name);
            m_peer.Answer(Mode::kInPieces, a.reply, 4);
            const std::size_t before = m_peer.Requests().size();
            std::string signature = "old";
            EXPECT_EQ(a.ok[r], Call(kRows[r].settings, signature));
            EXPECT_EQ(a.signature[r], signature);
            EXPECT_EQ(a.error[r], std::string(m_err));
            const std::vector<std::string> requests = m_peer.Requests();
            ASSERT_EQ(before + 1, requests.size());
            EXPECT_EQ(kRows[r].request, requests.back());
        }
    }
}

TEST_F(SocketSignTest, NetworkFailuresAreWrittenOrThrown) {
    const unsigned short closedPort = testsupport::ClosedPort();
    struct Case {
        const char* name;
        std::string host;
        std::string port;
        Mode mode;
        int code;
        bool connect;  // the failure is the connect step's (else the receive's)
    } const cases[] = {
        {"refused", "127.0.0.1", std::to_string(closedPort), Mode::kWhole, ECONNREFUSED, true},
        {"host name is not looked up", "localhost", "", Mode::kWhole, EINVAL, true},
        {"server silent", "127.0.0.1", "", Mode::kStall, ETIMEDOUT, false},
        {"server answers and stays", "127.0.0.1", "", Mode::kAnswerThenHold, ETIMEDOUT, false},
    };
    const std::string lsc[] = {"与签名服务器建立连接失败(connect), ", "从签名服务器获取数据失败(recv), "};
    const std::string nbb[] = {"和签名服务器建立连接失败(connect)", "从签名服务器接收数据失败(recv)"};
    const std::string zzr[] = {"与签名服务器建立连接失败(connect)", "从签名服务器获取数据失败(recv)"};
    m_params.Set("SIGNTM", "1");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_params.Set("SERVIP", c.host);
        m_params.Set("SIGNPT", c.port.empty() ? std::to_string(m_peer.Port()) : c.port);
        m_peer.Answer(c.mode, "<signed_data>U0lH</signed_data>");
        const std::string tail = GetErrorText(c.code);
        std::string signature = "old", thrown;
        EXPECT_FALSE(Call(kRows[0].settings, signature));
        EXPECT_EQ(lsc[c.connect ? 0 : 1] + tail, std::string(m_err));
        EXPECT_FALSE(Call(kRows[1].settings, signature, &thrown));
        EXPECT_EQ(nbb[c.connect ? 0 : 1] + tail, thrown);
        EXPECT_EQ(kUntouched, std::string(m_err));
        thrown.clear();
        EXPECT_FALSE(Call(kRows[2].settings, signature, &thrown));
        EXPECT_EQ(zzr[c.connect ? 0 : 1] + tail, thrown);
        thrown.clear();
        EXPECT_FALSE(Call(kRows[3].settings, signature, &thrown));
        EXPECT_EQ(nbb[c.connect ? 0 : 1] + tail, thrown);
        EXPECT_EQ("old", signature);
    }
}

TEST_F(SocketSignTest, AnswerBeyondTheBoundIsRefused) {
    SocketSignSettings settings = LscSocketSign();
    settings.maxAnswer = 64;
    m_peer.Answer(Mode::kInPieces, "<signed_data>" + std::string(100, 'S') + "</signed_data>", 16);
    std::string signature = "old";
    EXPECT_FALSE(Call(settings, signature));
    EXPECT_EQ("从签名服务器获取数据失败(recv), " + GetErrorText(EMSGSIZE), std::string(m_err));
    EXPECT_EQ("old", signature);
}

TEST(SocketSignFrameTest, LengthHasFiveDigitsOrMore) {
    const SocketSignSettings zzr = ZzrSocketSign();
    for (std::size_t size : {std::size_t(0), std::size_t(99000), std::size_t(200000)}) {
        const std::string data(size, 'd');
        const std::string framed = BuildSocketSignRequest(data, zzr);
        const std::string plain = BuildSocketSignRequest(data, SocketSignSettings());
        const std::string length = std::to_string(plain.size());
        const std::string digits = length.size() < 5 ? std::string(5 - length.size(), '0') + length : length;
        EXPECT_EQ(digits + plain, framed) << size;
    }
}

}  // namespace
