// ZZR through the exported functions: the socket signing server on the bank's host is a
// SignServerPeer, the bank an HTTP bank peer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "peers/HttpBankPeer.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;
using Mode = SignServerPeer::Mode;

// Must stay above kFailures, whose rows are built from it when the program starts.
const std::string kPre = "预处理业务报文失败:";

// SIGNFLAG decides whether signing happens, SIGNDATASRC is the text to sign, and BNKDATASRC is the
// JSON for the bank, in which that text stands as the value of SIGNATUREDATA.
std::string Message(const std::string& flag, const std::string& source, const std::string& json) {
    return "<r><KPXDATA><SIGNFLAG>" + flag + "</SIGNFLAG><SIGNDATASRC>" + source + "</SIGNDATASRC><BNKDATASRC>" +
           json + "</BNKDATASRC></KPXDATA></r>";
}

class ZzrBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
        ASSERT_NE(0, m_signer.Port()) << m_signer.Error();
        // Answers every request with the UTF-8 bytes of 中, which the host must get back in its own
        // encoding.
        m_bank.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok("{\"r\":\"\xE4\xB8\xAD\"}")});
    }
    // Starts the adapter here and not in SetUp, so that a test can add settings through more. A
    // failed Init is returned as the result, and no request is sent then.
    BankRun Run(const std::string& message, const std::string& more = "") {
        const BankRun started = m_driver.Init(BankDriver::InitText(
            "ZZR", "N", m_bank.Port(), "CMDSTR=/z ;SIGNPT=" + std::to_string(m_signer.Port()) + more));
        if (started.result != 0) return started;
        return m_driver.Request("TRSCOD=Q1", message);
    }

    BankDriver m_driver;
    HttpBankPeer m_bank;
    SignServerPeer m_signer;
};

TEST_F(ZzrBankTest, SignsTheMemberAndSendsTheJsonAsBodyAndQuery) {
    m_signer.Answer(Mode::kWhole, "<msg><signed_data>S/G=</signed_data></msg>");
    const BankRun run = Run(Message("1", "src中", "{\"A\":\"1 2\",\"SIGNATUREDATA\":\"src中\"}"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("{\"r\":\"中\"}", run.answer);
    // origin_data_len counts bytes in the host's encoding: three for src and two for 中 give 5.
    const std::string xml = "<?xml version='1.0' encoding='gb2312'?>\r\n<msg>\r\n<msg_head>\r\n<msg_type>0</msg_type>\r\n"
                            "<msg_id>1005</msg_id>\r\n<msg_sn>0</msg_sn>\r\n<version>1</version>\r\n</msg_head>\r\n"
                            "<msg_body>\r\n<origin_data_len>5</origin_data_len>\r\n<origin_data>src中</origin_data>\r\n"
                            "</msg_body>\r\n</msg>";
    ASSERT_EQ(1u, m_signer.Requests().size());
    // The document goes out behind its length in five digits; 265 bytes give 00265.
    EXPECT_EQ("00" + std::to_string(xml.size()) + xml, m_signer.Requests()[0]);
    ASSERT_EQ(1u, m_bank.RequestCount());
    const HttpRequest got = m_bank.LastRequest();
    // The signature takes the place of the source text, while the blank in the other member stays.
    // The query below is this same JSON percent-encoded, so "/" becomes %2F and "=" becomes %3D.
    EXPECT_EQ("{\"A\":\"1 2\",\"SIGNATUREDATA\":\"S/G=\"}", got.body);
    EXPECT_EQ("/z?%7B%22A%22%3A%221%202%22%2C%22SIGNATUREDATA%22%3A%22S%2FG%3D%22%7D", got.target);
}

TEST_F(ZzrBankTest, WithoutTheFlagNothingIsSigned) {
    // With flag 0 the JSON reaches the bank unchanged, although it holds the source text.
    const BankRun run = Run(Message("0", "src", "{\"SIGNATUREDATA\":\"src\"}"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_TRUE(m_signer.Requests().empty());
    EXPECT_EQ("{\"SIGNATUREDATA\":\"src\"}", m_bank.LastRequest().body);
    EXPECT_FALSE(m_driver.LogsWith("无需签名或签名数据为空 \r\n").empty());
}

struct ZzrFailure {
    const char* name;
    SignServerPeer::Reply signer;
    std::string json;
    std::string more;
    // Only the beginning is compared, since more detail may follow it.
    std::string error;  // the beginning of the host's text
    std::size_t asked;  // requests the signer got
};

void PrintTo(const ZzrFailure& row, std::ostream* os) { *os << row.name; }

// Written without blanks because the member is looked for as text: the row with a blank after the
// colon is reported as having no such member, even before the signer is asked.
const std::string kJson = "{\"SIGNATUREDATA\":\"src\"}";
// The signer's replies range from no signature element, through an empty one, to silence. The
// silent row sets SIGNTM to 1 and ends when receiving gives up.
const ZzrFailure kFailures[] = {
    {"NoSignedData", {Mode::kWhole, "<msg><error>1</error></msg>"}, kJson, "", kPre + "签名失败!签名结果缺失", 1},
    {"EmptySignature", {Mode::kWhole, "<signed_data></signed_data>"}, kJson, "", kPre + "签名失败，签名数据为空！", 1},
    {"MemberWithABlank", {Mode::kWhole, "<signed_data>S</signed_data>"}, "{\"SIGNATUREDATA\": \"src\"}", "",
     kPre + "签名位置SIGNATUREDATA不存在", 0},
    {"SilentSigner", {Mode::kStall, ""}, kJson, " ;SIGNTM=1", kPre + "处理发送报文错误 从签名服务器获取数据失败(recv)", 1},
};

class ZzrFailureTest : public ZzrBankTest, public ::testing::WithParamInterface<ZzrFailure> {};

// When signing fails in any of these ways, the bank must not see the unsigned request.
TEST_P(ZzrFailureTest, SendsNothingToTheBank) {
    const ZzrFailure& row = GetParam();
    m_signer.Answers({row.signer});
    const BankRun run = Run(Message("1", "src", row.json), row.more);
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(0u, run.error.find(row.error)) << run.error;
    EXPECT_EQ("(null)", run.answer);
    EXPECT_EQ(row.asked, m_signer.Requests().size());
    EXPECT_EQ(0u, m_bank.RequestCount());
}

// Names each test after its row, so the names must be unique and free of blanks.
INSTANTIATE_TEST_SUITE_P(, ZzrFailureTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
