// CMzhBank through the exports: a ten-digit head over the message without its control block,
// optionally signed first by an HTTP(S) signing server (the loopback server of the peers),
// answers up to "</edes>" handed back without their head.
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "SocketBanksFixture.h"
#include "peers/HttpsTestPeers.h"
#include "peers/LoopbackHttpServer.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;
using ::testing::HasSubstr;

const std::string k532 = "<edes>" + std::string(519, 'x') + "</edes>";  // 532 bytes
std::string Block(const std::string& flag) { return "<KPXDATA><SIGNFLAG>" + flag + "</SIGNFLAG></KPXDATA>"; }
const char* const kSignWrong = "签名失败：http返回报文不正确";

class MzhTest : public SocketBanksTest {
protected:
    void SetUp() override {
        SocketBanksTest::SetUp();
        ASSERT_TRUE(m_signer.Started()) << m_signer.StartError();
    }
    int StartMzh(int signPort, const std::string& extra = std::string()) {
        return Start("MZH", "N", m_bank.Port(),
                     "SIGNPT=" + std::to_string(signPort) + " ;SIGNCT=text/xml ;CMDSTR=/sign ;HTTPOT=5" +
                         (extra.empty() ? "" : " ;" + extra));
    }
    TcpBankSimulator m_bank{peers::Framing::LengthHeadEndMarker(10, "</edes>")};
    LoopbackHttpServer m_signer;
};

TEST_F(MzhTest, UnsignedMessageGoesBehindTheHeadAndTheAnswerLosesIt) {
    m_bank.Script({Expect("0000000532" + k532), m_bank.Reply("<edes>")});
    m_bank.Script({Expect("0000000004<a/>"), m_bank.Reply("<edes>")});
    ASSERT_EQ(0, StartMzh(m_signer.Port())) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(Block("0") + k532 + Block("0"), &answer)) << Err();
    EXPECT_EQ("<edes></edes>", answer);
    ASSERT_EQ(0, Ask(Block("2") + "<a/>", &answer)) << Err();
    EXPECT_EQ("", m_bank.Mismatch());
    EXPECT_TRUE(m_signer.Requests().empty());
}

TEST_F(MzhTest, SignedMessageIsTheSignersText) {
    m_signer.Script({LoopbackHttpServer::Reply(200, "<r><result>0</result><sign>SIGNED-TEXT</sign></r>")});
    m_bank.Script({Expect("0000000011SIGNED-TEXT"), m_bank.Reply("<edes>")});
    ASSERT_EQ(0, StartMzh(m_signer.Port())) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(Block("1") + "<plain/>", &answer)) << Err();
    EXPECT_EQ("<edes></edes>", answer);
    EXPECT_EQ("", m_bank.Mismatch());
    ASSERT_EQ(1u, m_signer.Requests().size());
    EXPECT_THAT(m_signer.LastRequest(), ::testing::StartsWith("POST /sign HTTP/1.1\r\n"));
    EXPECT_THAT(m_signer.LastRequest(), HasSubstr("text/xml"));
    EXPECT_THAT(m_signer.LastRequest(), ::testing::EndsWith("\r\n\r\n<plain/>"));
}

TEST_F(MzhTest, SigningOverHttpsIsVerified) {
    HttpsTestPeers peers;
    ASSERT_EQ("", peers.Error());
    auto trusted = peers.Server({"127.0.0.1"});
    auto unknown = peers.Server({"127.0.0.1"}, false);
    ASSERT_TRUE(trusted && unknown) << peers.Error();
    trusted->Script({LoopbackHttpServer::Reply(200, "<result>0</result><sign>S</sign>")});
    unknown->Script({LoopbackHttpServer::Reply(200, "<result>0</result><sign>S</sign>")});
    ScopedEnvironment ca("NORVABANK_CA_FILE", peers.CaFile().c_str());
    m_bank.Script({Expect("0000000001S"), m_bank.Reply("<edes>")});
    ASSERT_EQ(0, StartMzh(trusted->Port(), "BHTTPS=true")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(Block("1") + "<a/>", &answer)) << Err();
    ASSERT_EQ(0, StartMzh(unknown->Port(), "BHTTPS=true")) << Err();
    EXPECT_EQ(1, Ask(Block("1") + "<a/>", &answer));
    EXPECT_THAT(Err(), ::testing::StartsWith("预处理业务报文失败:"));
    EXPECT_TRUE(unknown->Requests().empty());
    EXPECT_EQ("", m_bank.Mismatch());
    EXPECT_EQ(1, m_bank.Accepted());
}

struct FailureRow {
    const char* name;
    std::string request;
    std::vector<LoopbackHttpServer::Answer> signer;  // empty: not asked
    std::vector<peers::Step> bankSteps;              // empty: the bank is never reached
    std::string text;                                // what the error text holds
};

void PrintTo(const FailureRow& row, std::ostream* os) { *os << row.name; }

LoopbackHttpServer::Answer Signed(const std::string& body) { return LoopbackHttpServer::Reply(200, body); }
LoopbackHttpServer::Answer Stalled() {
    LoopbackHttpServer::Answer a = LoopbackHttpServer::Reply(200, "<result>0</result><sign>S</sign>");
    a.delayMs = 60000;  // ends early when the signer goes
    return a;
}

const FailureRow kFailures[] = {
    {"NoSignflag", "<KPXDATA><A>1</A></KPXDATA><a/>", {}, {}, "预处理业务报文失败:KPX后台的请求报文格式不正确"},
    {"NoControlBlock", "<SIGNFLAG>0</SIGNFLAG><a/>", {}, {}, "预处理业务报文失败:KPX后台的请求报文格式不正确"},
    {"SignerRefuses", Block("1") + "<a/>", {Signed("<result>1</result><sign>S</sign>")}, {}, kSignWrong},
    {"SignerWithoutResult", Block("1") + "<a/>", {Signed("<sign>S</sign>")}, {}, kSignWrong},
    {"SignerEmptySign", Block("1") + "<a/>", {Signed("<result>0</result><sign></sign>")}, {}, kSignWrong},
    {"SignerStalls", Block("1") + "<a/>", {Stalled()}, {}, "预处理业务报文失败:"},
    {"AnswerShorterThanTheHead", Block("0") + "<a/>", {}, {Expect("0000000004<a/>"), peers::Send("</edes>")},
     "返回银行报文失败:报文长度小于10"},
    {"AnswerWithoutEndMarker", Block("0") + "<a/>", {}, {Expect("0000000004<a/>"), peers::Send("0000000006<edes>"),
     peers::Close()}, ""},
};

class MzhFailuresTest : public MzhTest, public ::testing::WithParamInterface<FailureRow> {};

TEST_P(MzhFailuresTest, FailsWithItsText) {
    const FailureRow& row = GetParam();
    if (!row.signer.empty()) m_signer.Script(row.signer);
    if (!row.bankSteps.empty()) m_bank.Script(row.bankSteps);
    ASSERT_EQ(0, StartMzh(m_signer.Port(), "HTTPOT=1")) << Err();
    std::string answer;
    EXPECT_NE(0, Ask(row.request, &answer));
    EXPECT_THAT(Err(), HasSubstr(row.text));
    EXPECT_EQ("(null)", answer);
    if (row.bankSteps.empty()) {
        EXPECT_EQ(0, m_bank.Accepted());
    }
    if (row.signer.empty()) {
        EXPECT_TRUE(m_signer.Requests().empty());
    }
}

INSTANTIATE_TEST_SUITE_P(, MzhFailuresTest, ::testing::ValuesIn(kFailures),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
