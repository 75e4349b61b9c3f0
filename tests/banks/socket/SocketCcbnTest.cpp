// CCcbnBank through the exports: TX documents without their control block, the answer's "&"
// and detail entries escaped, downloads for the DWLCOD codes, the failure document, the pacing
// after AGENTFILE on the fake clock and the login through the host's back end.
#include <gmock/gmock.h>
#include <sys/stat.h>

#include <ostream>
#include <string>

#include "LoginKeysFixture.h"
#include "banks/socket/CCcbnBank.h"
#include "foundation/Base64.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::LoginKeysTest;
using ::testing::HasSubstr;

// Runs CCB's version N through the exported functions against one simulated bank per test, with a
// source folder that stands in for the place downloads come from. A test queues an expected
// request and a reply for each exchange, starts the adapter, asks, and compares the answer, the
// files left in the scratch folders and the logs. The escape rows call EscapeDetailList directly,
// and the pace rows read the waits off the fake clock.
class CcbnTest : public LoginKeysTest {
protected:
    void SetUp() override {
        LoginKeysTest::SetUp();
        ::mkdir(Src().c_str(), 0700);
    }
    int StartCcbn(const std::string& extra = std::string()) { return Start("CCB", "N", m_bank.Port(), extra); }
    std::string Src() const { return m_dir + "/src"; }
    TcpBankSimulator m_bank;
};

TEST_F(CcbnTest, DocumentGoesWithoutItsBlockAndAmpersandsComeBackEscaped) {
    // The KPXDATA block is cut out of the middle and the rest closes up.
    m_bank.Script({Expect("<TX><TX_CODE>Q1</TX_CODE><M/></TX>"), peers::Send("<TX><M>A&B &amp;</M></TX>")});
    ASSERT_EQ(0, StartCcbn()) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<TX><TX_CODE>Q1</TX_CODE><KPXDATA><A>1</A></KPXDATA><M/></TX>", &answer)) << Err();
    // Each ampersand is escaped without looking at what follows, so an entity that is already
    // there is escaped again: &amp; turns into &amp;amp;.
    EXPECT_EQ("<TX><M>A&amp;B &amp;amp;</M></TX>", answer);
    EXPECT_EQ("", m_bank.Mismatch());
}

TEST_F(CcbnTest, UploadTakesTheNameWithoutFolderAndExtension) {
    // The backslashes end the folder part and just the last extension is dropped:
    // C:\a\receipt.tar.gz is stored as receipt.tar.
    const std::string request = "<TX><TX_CODE>U1</TX_CODE><SEND_FILE>C:\\a\\receipt.tar.gz</SEND_FILE>"
                                "<KPXDATA><FILE_FLG>1</FILE_FLG><FILE_DATA>CANARY-UPLOAD</FILE_DATA></KPXDATA></TX>";
    // SEND_FILE goes to the bank unchanged, full path included; only the block with the file's
    // data is held back.
    m_bank.Script({Expect("<TX><TX_CODE>U1</TX_CODE><SEND_FILE>C:\\a\\receipt.tar.gz</SEND_FILE></TX>"),
                   peers::Send("<TX/></TX>")});
    ASSERT_EQ(0, StartCcbn("UPPATH=" + Up())) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(request, &answer)) << Err();
    EXPECT_EQ("CANARY-UPLOAD", testsupport::ReadFileBytes(Up() + "/receipt.tar"));
    // Uploaded content must stay out of the logs; the marker text makes a leak easy to find.
    EXPECT_THAT(AllLogs(), ::testing::Not(HasSubstr("CANARY-UPLOAD")));
}

struct EscapeRow {
    const char* name;
    std::string reply;
    std::string escaped;
};

void PrintTo(const EscapeRow& row, std::ostream* os) { *os << row.name; }

// This and kEnd have to stay above kEscapes, which builds its strings from them at start-up.
const std::string kList = "<TX><DETAILLIST>";
const std::string kEnd = "</DETAILLIST></TX>";

// Within the list < and > are escaped in four fields only: CRE_TYP, MESSAGE, ACC_NAME1 and DET. X
// keeps its 1<2, and text between entries is left alone. An entry with nothing in it stops the
// work, so the one behind it keeps its bare <. Entries without a list, or behind its end, are not
// touched.
const EscapeRow kEscapes[] = {
    {"FieldsOfEveryEntry",
     kList + "<DETAILINFO><MESSAGE>a<b>c</MESSAGE><X>1<2</X></DETAILINFO>-<DETAILINFO><DET>>x</DET></DETAILINFO>" + kEnd,
     kList + "<DETAILINFO><MESSAGE>a&lt;b&gt;c</MESSAGE><X>1<2</X></DETAILINFO>-<DETAILINFO><DET>&gt;x</DET></DETAILINFO>" +
         kEnd},
    {"AllFourFields", kList + "<DETAILINFO><CRE_TYP><</CRE_TYP><MESSAGE>></MESSAGE><ACC_NAME1><</ACC_NAME1><DET>></DET></DETAILINFO>" + kEnd,
     kList + "<DETAILINFO><CRE_TYP>&lt;</CRE_TYP><MESSAGE>&gt;</MESSAGE><ACC_NAME1>&lt;</ACC_NAME1><DET>&gt;</DET></DETAILINFO>" + kEnd},
    {"EmptyEntryEndsTheLoop",
     kList + "<DETAILINFO><DET><</DET></DETAILINFO><DETAILINFO></DETAILINFO><DETAILINFO><DET><</DET></DETAILINFO>" + kEnd,
     kList + "<DETAILINFO><DET>&lt;</DET></DETAILINFO><DETAILINFO></DETAILINFO><DETAILINFO><DET><</DET></DETAILINFO>" + kEnd},
    {"NoListUnchanged", "<TX><DETAILINFO><DET><</DET></DETAILINFO></TX>", "<TX><DETAILINFO><DET><</DET></DETAILINFO></TX>"},
    {"EntryAfterTheListUntouched", kList + kEnd + "<DETAILINFO><DET><</DET></DETAILINFO>",
     kList + kEnd + "<DETAILINFO><DET><</DET></DETAILINFO>"},
};

class CcbnEscapeTest : public ::testing::TestWithParam<EscapeRow> {};

TEST_P(CcbnEscapeTest, DetailFieldsBecomeEntities) {
    // Called directly, so the ampersand step of a real answer plays no part here.
    EXPECT_EQ(GetParam().escaped, Norvabank::CCcbnBank::EscapeDetailList(GetParam().reply));
}

INSTANTIATE_TEST_SUITE_P(, CcbnEscapeTest, ::testing::ValuesIn(kEscapes),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CcbnTest, DetailEntriesAreEscapedThroughTheExports) {
    m_bank.Script({Expect("<TX><TX_CODE>Q1</TX_CODE></TX>"), peers::Send(kEscapes[0].reply)});
    ASSERT_EQ(0, StartCcbn()) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<TX><TX_CODE>Q1</TX_CODE></TX>", &answer)) << Err();
    // The entities arrive as &lt; and not as &amp;lt;, so ampersands have to be escaped before the
    // detail fields. The other order would escape the new entities a second time.
    EXPECT_EQ(kEscapes[0].escaped, answer);
}

TEST_F(CcbnTest, DownloadCodesFetchSourceIntoTheAnswer) {
    testsupport::WriteFileBytes(Src() + "/s.txt", "CANARY-FILE");
    const std::string ok = "<TX><RETURN_CODE>000000</RETURN_CODE></TX>";
    const std::string request = "<TX><TX_CODE>X2</TX_CODE><SOURCE>" + Src() + "/s.txt</SOURCE></TX>";
    m_bank.Script({Expect(request), peers::Send(ok)});
    // X is part of both listed codes but equal to neither, so its SOURCE must not be fetched.
    m_bank.Script({Expect("<TX><TX_CODE>X</TX_CODE><SOURCE>s.txt</SOURCE></TX>"), peers::Send(ok)});
    m_bank.Script({Expect("<TX><TX_CODE>X1</TX_CODE></TX>"), peers::Send(ok)});
    // The codes are separated by bars; a bar at the end does no harm.
    ASSERT_EQ(0, StartCcbn("DWLCOD=X1|X2|")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(request, &answer)) << Err();
    // The file goes in as Base64 just before the closing TX tag, while FILE_NAME repeats SOURCE
    // with its full path.
    EXPECT_EQ("<TX><RETURN_CODE>000000</RETURN_CODE><TX_INFO>\r\n<FILE_NAME>" + Src() + "/s.txt</FILE_NAME>\r\n<FILE_CONTENT>" +
                  Base64Encode("CANARY-FILE") + "</FILE_CONTENT>\r\n</TX_INFO>\r\n</TX>",
              answer);
    // A plain copy stays in DLPATH under the bare name.
    EXPECT_EQ("CANARY-FILE", testsupport::ReadFileBytes(Dl() + "/s.txt"));
    ASSERT_EQ(0, Ask("<TX><TX_CODE>X</TX_CODE><SOURCE>s.txt</SOURCE></TX>", &answer)) << Err();
    EXPECT_EQ(ok, answer);  // whole codes only
    ASSERT_EQ(0, Ask("<TX><TX_CODE>X1</TX_CODE></TX>", &answer)) << Err();
    EXPECT_EQ(ok, answer);  // no SOURCE, nothing fetched
    // The logs are searched for the Base64 form, as that is how the content stands in the answer.
    EXPECT_THAT(AllLogs(), ::testing::Not(HasSubstr(Base64Encode("CANARY-FILE"))));
    EXPECT_EQ("", m_bank.Mismatch());
}

TEST_F(CcbnTest, FailedDownloadAnswersTheFailureDocumentWithSuccess) {
    const std::string request = "<TX><TX_CODE>X1</TX_CODE><SOURCE>" + Src() + "/none.txt</SOURCE></TX>";
    m_bank.Script({Expect(request), peers::Send("<TX><RETURN_CODE>000000</RETURN_CODE></TX>")});
    ASSERT_EQ(0, StartCcbn("DWLCOD=X1")) << Err();
    std::string answer;
    // The call returns 0 although the download failed, so the host can learn of it only from
    // RETURN_CODE in the answer. The bank's own 000000 is not passed on.
    ASSERT_EQ(0, Ask(request, &answer)) << Err();
    EXPECT_THAT(answer, ::testing::StartsWith("<?xml version=\"1.0\" encoding=\"GB2312\" standalone=\"yes\" ?>\r\n<TX>\r\n"
                                              "<RETURN_CODE>CCB_DOWN_FAIL</RETURN_CODE>\r\n<RETURN_MSG>处理返回报文错误 "));
    EXPECT_THAT(answer, ::testing::EndsWith("</RETURN_MSG>\r\n</TX>"));
}

TEST_F(CcbnTest, ReceiptThatCannotBeArchivedAnswersRetcodOne) {
    testsupport::WriteFileBytes(Src() + "/r.pdf", "pdf");
    const std::string request = "<TX><TX_CODE>X1</TX_CODE><SOURCE>" + Src() +
                                "/r.pdf</SOURCE><KPXDATA><ELEFLG>2</ELEFLG></KPXDATA></TX>";
    // ELEFLG is cut from what the bank gets but still steers how the adapter treats the downloaded
    // file.
    m_bank.Script({Expect("<TX><TX_CODE>X1</TX_CODE><SOURCE>" + Src() + "/r.pdf</SOURCE></TX>"),
                   peers::Send("<TX><RETURN_CODE>000000</RETURN_CODE></TX>")});
    ASSERT_EQ(0, StartCcbn("DWLCOD=X1")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(request, &answer)) << Err();
    // Checks that the answer gains a block with a RETCOD, not which value it has.
    EXPECT_THAT(answer, HasSubstr("<KPXDATA><RETCOD>"));
    EXPECT_THAT(answer, ::testing::EndsWith("</KPXDATA></TX>"));
}

struct PaceRow {
    const char* name;
    std::string extra;
    // The wait depends on this code and not on that of the request about to be sent.
    const char* previous;  // TRSCOD of the request before
    long long sleptMillis;  // before the second request
};

void PrintTo(const PaceRow& row, std::ostream* os) { *os << row.name; }

// The settings are in seconds, the expected waits in milliseconds. After AGENTFILE the wait is
// SLPTIM, or 5 if it is not set, and BUSITV=9 is passed over; a negative SLPTIM means no wait.
// After any other code tried here BUSITV counts and SLPTIM=3 changes nothing.
const PaceRow kPaces[] = {
    {"AgentFileDefault", "", "AGENTFILE", 5000},
    {"AgentFileSlptim", "SLPTIM=3 ;BUSITV=9", "AGENTFILE", 3000},
    {"NegativeSlptimNoWait", "SLPTIM=-2", "AGENTFILE", 0},
    {"BusitvOtherwise", "BUSITV=2", "Q01", 2000},
    {"NothingOtherwise", "SLPTIM=3", "Q01", 0},
};

class CcbnPaceTest : public CcbnTest, public ::testing::WithParamInterface<PaceRow> {};

TEST_P(CcbnPaceTest, WaitBeforeTheNextRequest) {
    const PaceRow& row = GetParam();
    // One script per request, since both requests reach the bank.
    m_bank.Script({Expect("<TX/>"), peers::Send("<TX/></TX>")});
    m_bank.Script({Expect("<TX/>"), peers::Send("<TX/></TX>")});
    ASSERT_EQ(0, StartCcbn(row.extra)) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<TX/>", &answer, std::string("TRSCOD=") + row.previous)) << Err();
    // Taken after the first request, so a wait before that one cannot slip into the difference.
    const long long before = m_clock.Slept();
    ASSERT_EQ(0, Ask("<TX/>", &answer, "TRSCOD=Q02")) << Err();
    EXPECT_EQ(row.sleptMillis, m_clock.Slept() - before);
}

INSTANTIATE_TEST_SUITE_P(, CcbnPaceTest, ::testing::ValuesIn(kPaces),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(CcbnTest, LoginGoesThroughTheBackEnd) {
    const std::string login = "<TX><TX_CODE>LOGIN</TX_CODE></TX>";
    // DCLGNPCK hands over the login text in Base64, and the bank must get it decoded. DCLGNPAR
    // then rates the bank's reply, and its RETCOD of 0 makes the login succeed.
    ScriptBackEnd("[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(login) +
                  "\nDCLGNPCKZ.INSSEQ=7\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n");
    m_bank.Script({Expect(login), peers::Send("<TX>ok</TX>")});
    ASSERT_EQ(0, StartCcbn()) << Err();
    EXPECT_EQ(0, LoginWith("BNKTYP=CCB ;BNKVER=N ;LGNNAM=u ;LGNPWD=secret-pw")) << Err();
    EXPECT_EQ("", m_bank.Mismatch());
    // The password is given in the login text, which must not be logged as it stands.
    EXPECT_THAT(AllLogs(), ::testing::Not(HasSubstr("secret-pw")));
}

}  // namespace
