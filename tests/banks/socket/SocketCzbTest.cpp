// CCzbBank through the exports: the business channel (ten-digit head kept, ap answer) and the
// draft channel (eight-digit head, ECDSIP:ECDSPT) chosen per request; its login check with the
// draft front-end test.
#include <gmock/gmock.h>

#include <ostream>
#include <string>
#include <vector>

#include "LoginKeysFixture.h"
#include "foundation/Base64.h"

namespace {

using peers::Expect;
using peers::TcpBankSimulator;
using sockettest::kCheckOk;
using sockettest::LoginKeysTest;
using ::testing::HasSubstr;

// The ten-digit heads "0000000046" in the scripts below count these 46 bytes by hand, so a change
// here needs the same change there.
const std::string kNoFile = "<ap><head><file_flag>0</file_flag></head></ap>";  // 46 bytes
// Puts one value into the control block. The tests pass it in upper and lower case, because the
// letter case alone decides the channel.
std::string Marker(const std::string& value) { return "<KPXDATA><DORVELTM>" + value + "</DORVELTM></KPXDATA>"; }

class CzbTest : public LoginKeysTest {
protected:
    // SENDPT gets the business simulator and ECDSPT the draft one, so the port a request reaches
    // shows which channel was chosen. Further settings follow after " ;", the separator used
    // between pairs.
    int StartCzb(const std::string& extra = std::string()) {
        return Start("CZB", "A", m_business.Port(),
                     "ECDSIP=127.0.0.1 ;ECDSPT=" + std::to_string(m_draft.Port()) + (extra.empty() ? "" : " ;" + extra));
    }
    std::string LoginText(const std::string& extra = std::string()) const {
        return "BNKTYP=CZB ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(m_business.Port()) +
               " ;ECDSIP=127.0.0.1 ;ECDSPT=" + std::to_string(m_draft.Port()) + (extra.empty() ? "" : " ;" + extra);
    }
    TcpBankSimulator m_business;
    TcpBankSimulator m_draft;
};

// The upper-case marker is cut off and the remaining "<a/>" goes out with head 00000004. Of
// "00000005<b/>x" the host gets the five bytes after the head. The lower-case marker is no marker
// to the adapter: it stays in the text, which goes to the business port with no head added, and
// the answer keeps its ten digits. Both requests use one started bank, so the first choice must
// not stick.
TEST_F(CzbTest, DraftMarkerChoosesTheDraftPortAndItsHead) {
    m_draft.Script({Expect("00000004<a/>"), peers::Send("00000005<b/>x")});
    m_business.Script({Expect(Marker("ecds") + "<a/>"), peers::Send("0000000046" + kNoFile)});
    ASSERT_EQ(0, StartCzb()) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask(Marker("ECDS") + "<a/>", &answer)) << Err();
    EXPECT_EQ("<b/>x", answer);
    ASSERT_EQ(0, Ask(Marker("ecds") + "<a/>", &answer)) << Err();
    EXPECT_EQ("0000000046" + kNoFile, answer);
    EXPECT_EQ("", m_draft.Mismatch());
    EXPECT_EQ("", m_business.Mismatch());
}

// A head of eight zeros announces no body, so the answer is only as long as its own head and is
// refused.
TEST_F(CzbTest, DraftAnswerOfEightBytesFails) {
    m_draft.Script({Expect("00000004<a/>"), peers::Send("00000000")});
    ASSERT_EQ(0, StartCzb()) << Err();
    std::string answer;
    EXPECT_EQ(1, Ask(Marker("ECDS") + "<a/>", &answer));
    EXPECT_THAT(Err(), HasSubstr("银行返回报文错误，报文头长度有误"));
    EXPECT_EQ("(null)", answer);
}

// The two scripts serve two connections in turn: the first answer offers f.txt, which already lies
// in the download folder, and the second offers no file.
TEST_F(CzbTest, ReceiptCodeFileGoesAsBase64AndStaysOutOfTheLog) {
    testsupport::WriteFileBytes(Dl() + "/f.txt", "CANARY-RECEIPT");
    const std::string offer = "<ap><head><file_flag>1</file_flag></head><body><file_name>f.txt</file_name></body></ap>";
    m_business.Script({Expect("<q/>"), peers::Send(peers::Framing::LengthHead(10, 0, 10).Frame(offer))});
    m_business.Script({Expect("<q/>"), peers::Send("0000000046" + kNoFile)});
    // ELECOD is what makes the second answer a failure. Without it the same 46 bytes are handed to
    // the host, as the draft marker test shows.
    ASSERT_EQ(0, StartCzb("ELECOD=X|Q01")) << Err();
    std::string answer;
    ASSERT_EQ(0, Ask("<q/>", &answer)) << Err();
    EXPECT_THAT(answer, HasSubstr("<serial_record>" + Base64Encode("CANARY-RECEIPT") + "</serial_record>"));
    // Seven leading zeros fit a body of up to 999 bytes. The ten-digit head must still be in front
    // after the file has been inserted.
    EXPECT_THAT(answer, ::testing::StartsWith("0000000"));
    // A receipt answer without its file is not handed over.
    EXPECT_EQ(1, Ask("<q/>", &answer));
    EXPECT_EQ("返回业务报文处理失败,原因： 处理返回报文错误  银行返回报文XML格式有误!", Err());
    EXPECT_EQ("(null)", answer);
    const std::string logs = AllLogs();
    // The placeholder must be present as well as the content absent; a log with no entry at all
    // would satisfy the second check alone.
    EXPECT_THAT(logs, HasSubstr("<serial_record>电子回单文件内容过大不记录</serial_record>"));
    EXPECT_THAT(logs, ::testing::Not(HasSubstr(Base64Encode("CANARY-RECEIPT"))));
}

struct LoginRow {
    const char* name;
    std::string script;     // the back end's answers
    std::string extra;      // added to the login text
    bool draftListens;      // the draft front end takes the test connection
    bool businessListens;   // the business front end takes it
    int result;
    std::string text;       // what the error text starts with
    std::string logged;     // a log entry holding this, or ""
};

void PrintTo(const LoginRow& row, std::ostream* os) { *os << row.name; }

// This string and kFront must stay above kLogins: strings at namespace scope are built in order of
// definition, and the table copies them.
const std::string kPass = std::string(kCheckOk) + "LGNCHECKZ.RETCOD=0\n";
const std::string kFront = "检测与银行[CZB]的前置机连接异常，请检查通讯参数和银行前置机状态。(电票功能)。";

// Refused and BackEndError have both ports dead yet report the login check's text, so that check
// comes before the connection tests. DraftFrontEndDown also has both dead and reports the draft
// text, so the draft test comes before the base one. BackEndError joins code, message and detail
// as "1234567 m:d".
const LoginRow kLogins[] = {
    {"CheckThenBothFrontEnds", kPass, "", true, true, 0, "", ""},
    {"Refused", std::string(kCheckOk) + "LGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=未开通\n", "", false, false, 1,
     "电票功能-登录校验失败：未开通", "[Login]:电票功能-登录校验失败：未开通"},
    {"BackEndError", "[LGNCHECK]\nSYCOMRETZ.ERRCOD=1234567\nSYCOMRETZ.ERRMSG=m\nSYCOMRETZ.ERRDTL=d\n", "", false, false,
     1, "发送登录校验失败：1234567 m:d", "[Login]:发送登录校验失败：1234567 m:d"},
    {"DraftFrontEndDown", kPass, "", false, false, 1, kFront, ""},
    {"UpperCaseLgnchkSkipsOnlyTheBaseTest", kPass, "LGNCHK=FALSE", true, false, 0, "", ""},
    {"LowerCaseLgnchkSkipsBoth", kPass, "LGNCHK=false", false, false, 0, "", ""},
};

class CzbLoginTest : public CzbTest, public ::testing::WithParamInterface<LoginRow> {};

TEST_P(CzbLoginTest, LoginOutcome) {
    const LoginRow& row = GetParam();
    // The simulator takes a connection and expects it to be closed again: the login test only
    // connects.
    if (row.draftListens) m_draft.Script({peers::ExpectClose()});
    if (row.businessListens) m_business.Script({peers::ExpectClose()});
    // A front end that must not answer: its port is taken by nobody.
    std::string login = LoginText(row.extra);
    // The key now stands twice in the login text, first with the simulator's port. The row depends
    // on the later value being used.
    if (!row.draftListens) login += " ;ECDSPT=1";
    if (!row.businessListens) login += " ;SENDPT=1";
    ASSERT_EQ(0, StartCzb()) << Err();
    ScriptBackEnd(row.script);
    EXPECT_EQ(row.result, LoginWith(login)) << Err();
    // An empty text matches anything, so the rows with result 0 leave the error text open.
    EXPECT_THAT(Err(), ::testing::StartsWith(row.text));
    if (!row.logged.empty()) {
        EXPECT_THAT(AllLogs(), HasSubstr(row.logged));
    }
    // This holds for LGNCHK=false too: skipping the connection tests does not skip the exchange
    // with the back end.
    EXPECT_THAT(LastDocument(), HasSubstr("key=\"BNKTYP\" value=\"CZB\""));
    EXPECT_EQ("", m_draft.Mismatch());
    EXPECT_EQ("", m_business.Mismatch());
}

// The row names become test names, so they must be unique and hold only letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, CzbLoginTest, ::testing::ValuesIn(kLogins),
                         [](const auto& info) { return std::string(info.param.name); });

// ECDSPT is present but blank, which counts as no draft channel: neither the login check nor the
// draft connection test runs. LGNCHK=FALSE turns off the base connection test, so the login
// succeeds with no peer at all.
TEST_F(CzbTest, WithoutDraftPortOnlyTheBaseLoginRuns) {
    ASSERT_EQ(0, StartCzb()) << Err();
    ScriptBackEnd("");  // an exchange would fail: nothing is scripted
    EXPECT_EQ(0, LoginWith("BNKTYP=CZB ;ECDSIP=127.0.0.1 ;ECDSPT= ;LGNCHK=FALSE")) << Err();
}

}  // namespace
