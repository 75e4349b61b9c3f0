// CCB's file-mode adapters: A's logins through the host's back end, spaced LGNSLP apart on the
// fake clock; B's 5120-byte limit; both answers collected from the bank's file packets.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "SocketBanksFixture.h"
#include "banks/socket/CCcbaBank.h"
#include "foundation/Base64.h"
#include "platform/DynamicLibrary.h"

namespace {

using peers::Expect;
using peers::FileHead;
using peers::Step;
using peers::TcpBankSimulator;
using sockettest::SocketBanksTest;

// Runs CCB's versions A and B through the exported functions against a simulated bank that answers
// in file packets, then tests A's login on a CCcbaBank object held directly. In the packet tests
// each row gives the request, the first packet's head and the files; the test turns them into
// simulator steps and compares what the host gets. In the login tests a script file drives the
// back end and a scripted connector plays the bank, while the fake clock adds up every wait.
FileHead Head(const std::string& kind, const std::string& count, const std::string& code = "P0000001") {
    FileHead h;
    h.code = code;
    h.second = "2";
    h.third = "T001";
    h.result = "000";
    h.kind = kind;
    h.count = count;
    h.text = "payroll.txt";
    return h;
}

// kRows copies this list at start-up, so it must stay above: objects at namespace scope in one
// file are built in the order they are defined.
const std::vector<std::pair<FileHead, std::string>> kTwoFiles = {{Head("F", "0", "FILE0001"), "line 1\r\n"},
                                                                  {Head("F", "0", "FILE0002"), "line 2\r\n"}};

struct CcbRow {
    const char* name;
    const char* version;
    std::string request;
    // Head of the bank's first packet; its body is <ans/> in every row.
    FileHead first;
    std::vector<std::pair<FileHead, std::string>> files;
    // The answer text after collecting, with the files' contents joined in order and nothing
    // between them.
    std::string hostGets;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of its raw
// bytes.
void PrintTo(const CcbRow& row, std::ostream* os) { *os << row.name; }

// With files, A puts the first body before their contents and B leaves it out; without files both
// give the first body. BWithoutFiles has kind M but count 3, so the kind decides whether files
// follow, not the count.
const CcbRow kRows[] = {
    {"AFirstBodyThenFiles", "A", "<req/>", Head("F", "2"), kTwoFiles, "<ans/>line 1\r\nline 2\r\n"},
    {"AWithoutFiles", "A", "<req/>", Head("M", "0"), {}, "<ans/>"},
    {"BFilesOnly", "B", "<req/>", Head("F", "2"), kTwoFiles, "line 1\r\nline 2\r\n"},
    {"BWithoutFiles", "B", "<req/>", Head("M", "3"), {}, "<ans/>"},
    {"BExactly5120BytesSent", "B", std::string(5120, 'x'), Head("M", "0"), {}, "<ans/>"},
};

class CcbFramesTest : public SocketBanksTest, public ::testing::WithParamInterface<CcbRow> {};

TEST_P(CcbFramesTest, SendsTheTextAndCollectsThePackets) {
    const CcbRow& row = GetParam();
    TcpBankSimulator bank;
    // The request is expected as it stands, with no head before it.
    std::vector<Step> steps{Expect(row.request)};
    // The last argument is true for version B only. Wrapping "B" in a string makes this a
    // comparison of text; two bare char pointers would compare addresses.
    for (const Step& s : peers::FileTransferSteps(row.first, "<ans/>", row.files, row.version == std::string("B"))) {
        steps.push_back(s);
    }
    bank.Script(steps);
    ASSERT_EQ(0, Start("CCB", row.version, bank.Port())) << Err();
    std::string answer;
    EXPECT_EQ(0, Ask(row.request, &answer)) << Err();
    EXPECT_EQ(row.hostGets, answer);
    EXPECT_EQ("", bank.Mismatch());
}

// Names of the rows become test names, so they must be unique and free of spaces and punctuation.
INSTANTIATE_TEST_SUITE_P(, CcbFramesTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SocketBanksTest, CcbbRefusesMoreThan5120Bytes) {
    TcpBankSimulator bank;
    ASSERT_EQ(0, Start("CCB", "B", bank.Port())) << Err();
    std::string answer;
    // One byte over the limit; the row BExactly5120BytesSent covers the other side of it.
    EXPECT_EQ(1, Ask(std::string(5121, 'x'), &answer));
    EXPECT_EQ("预处理业务报文失败:发送数据不能超过5120字节!", Err());
    EXPECT_EQ("(null)", answer);
    EXPECT_EQ(0, bank.Accepted());
}

// TIMOUT is the strategies' key (milliseconds here): a bank that never answers fails the request.
TEST_F(SocketBanksTest, CcbSilentBankTimesOut) {
    for (const char* version : {"A", "B"}) {
        TcpBankSimulator bank;
        // The delay is far longer than both the 300 given here and the 5000 that Start puts in, so
        // only the adapter's own timeout can end the wait in time.
        bank.Script({Expect("<req/>"), peers::Delay(120000)});  // ends when the bank goes
        ASSERT_EQ(0, Start("CCB", version, bank.Port(), "TIMOUT=300")) << Err();
        std::string answer;
        EXPECT_NE(0, Ask("<req/>", &answer)) << version;
        EXPECT_NE("", Err());
        EXPECT_EQ("(null)", answer);
        ::Release();
    }
}

// Used twice per login: in Base64 as the back end's MSGDAT, and in plain as what the connector
// must be given to send.
const std::string kBankLogin = "<login/>";

// The sample back end builds the bank's login and reads its answer; the scripted connector
// plays the bank.
class CcbaLoginTest : public coretest::CoreHostTest {
protected:
    void SetUp() override {
        CoreHostTest::SetUp();
        std::string error;
        m_backEnd = platform::DynamicLibrary::Open(testsupport::HostLibraryPath("QVCom.so"), &error);
        ASSERT_TRUE(m_backEnd) << error;
        Reset();
        m_bank = std::make_unique<CCcbaBank>(2);
        ASSERT_EQ(0, m_bank->Init("BNKTYP=CCB ;BNKVER=A ;SERVIP=10.0.0.1 ;SENDPT=9000", ScHandle(), 0, 0, m_err,
                                  sizeof m_err))
            << m_err;
    }
    // The bank object goes before the base class takes its own set-up down.
    void TearDown() override {
        Reset();
        m_bank.reset();
        CoreHostTest::TearDown();
    }
    void Reset() { reinterpret_cast<void (*)()>(m_backEnd->Symbol("sample_qvcom_reset"))(); }
    // The back end's script for the next logins: each succeeds, or fails in the back end.
    void Script(const std::vector<bool>& succeeds) {
        std::string script;
        for (bool ok : succeeds) {
            if (ok) {
                // A good login needs both halves: one connector exchange and the two back-end
                // sections, DCLGNPCK to build the text and DCLGNPAR to judge the reply.
                testpeer::ConnectorScript::Instance().Add({kBankLogin, 0, "<ok/>", "", "", false});
                script += "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(kBankLogin) +
                          "\nDCLGNPCKZ.INSSEQ=1\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n"
                          "DCLGNPARZ.ERRMSG=ok\n";
            } else {
                // Fails before there is anything to send, so no connector exchange is added; a
                // left-over one would no longer line up with the logins after it.
                script += "[DCLGNPCK]\n!fail=busy\n";
            }
        }
        testsupport::WriteFileBytes(m_script, script);
        Reset();
    }
    // extra is appended to the login text as it is and must bring its own " ;" in front.
    int Login(const std::string& extra = std::string()) {
        m_err[0] = '\0';
        return m_bank->Login(("BNKTYP=CCB ;BNKVER=A ;LGNNAM=op ;LGNPWD=pw" + extra).c_str(), m_err, sizeof m_err);
    }

    std::unique_ptr<platform::DynamicLibrary> m_backEnd;
    const std::string m_script = m_dir + "/qvcom.script";
    // Must stay below m_script: members are initialised in the order of declaration, and this one
    // reads m_script's text.
    testsupport::ScopedEnv m_scriptSetting{"NORVABANK_SAMPLE_QVCOM_SCRIPT", m_script.c_str()};
    std::unique_ptr<CCcbaBank> m_bank;
    char m_err[512] = {0};
};

// LGNSLP is read before the login text joins the thread's parameters: the next login sees it.
TEST_F(CcbaLoginTest, SpacesLoginsByTheWholeInterval) {
    Script({true, true, true});
    ASSERT_EQ(0, Login()) << m_err;
    EXPECT_EQ(0, m_clock.Slept());  // the first never waits
    // Sleeping from the test moves the same clock, so it counts in Slept too and shows up in the
    // sums below.
    m_clock.SleepMillis(2000);
    ASSERT_EQ(0, Login(" ;LGNSLP=10")) << m_err;
    // LGNSLP=10 came with this very login, so the default of five seconds still applied.
    EXPECT_EQ(2000 + 5000, m_clock.Slept());  // all five seconds, not the three still missing
    m_clock.SleepMillis(9000);
    ASSERT_EQ(0, Login()) << m_err;
    // Now the 10 counts: 9000 ms have passed, less than 10000, so the full 10000 is added, making
    // 26000 in all.
    EXPECT_EQ(2000 + 5000 + 9000 + 10000, m_clock.Slept());
}

TEST_F(CcbaLoginTest, AFailedLoginMovesNothingAndZeroNeverWaits) {
    Script({true, false, true, true});
    ASSERT_EQ(0, Login(" ;LGNSLP=5")) << m_err;
    m_clock.SleepMillis(6000);
    // Six seconds after the first login the interval of five is over, so this one does not wait
    // either.
    EXPECT_EQ(1, Login());
    ASSERT_EQ(0, Login(" ;LGNSLP=0")) << m_err;  // the failure did not restart the interval
    EXPECT_EQ(6000, m_clock.Slept());
    // Comes at once after a good login, yet the 0 given with that login switches the wait off.
    ASSERT_EQ(0, Login()) << m_err;
    EXPECT_EQ(6000, m_clock.Slept());
}

TEST(CcbaBankClassTest, BuiltWithoutAConnectorTypeItHasNoConnector) {
    const CCcbaBank bank;
    EXPECT_EQ(nullptr, bank.GetConnect());
    EXPECT_EQ(nullptr, bank.GetLoginInfo());
}

}  // namespace
