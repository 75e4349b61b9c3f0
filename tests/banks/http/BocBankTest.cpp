// The BOC logon adapter through the exported functions against the HTTP bank peer: its own
// b2e0001 login, the relogin rules, the pauses, and the password kept out of the log.
#include <gtest/gtest.h>

#include <string>

#include "banks/http/CBocBank.h"
#include "banks/http/common/EleReceipt.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// This distinctive text goes into kLoginText as LGNPWD, so a log search for it finds the password
// and nothing else.
const std::string kPassword = "CANARY-boc1";
// The angle brackets in op<1> force the login message to escape its values. kPassword has to stay
// defined above this line, because constants in one source file are initialised from top to
// bottom.
const std::string kLoginText = "CORPID=C1 ;LGNNAM=op<1> ;LGNPWD=" + kPassword + " ;TERMID=T9";
const std::string kOk = "<bocb2e><head><rspcod>B001</rspcod></head></bocb2e>";
// It must not contain b2e0001, since LoginCount takes any body with that text for a login.
const std::string kBusiness = "<bocb2e><trans>q</trans></bocb2e>";

class BocBankTest : public ::testing::Test {
protected:
    // The ASSERT macros return from Start alone, so after a failure here the test body still goes
    // on. Extra parameters join the init text, which is how some tests give the adapter login
    // values before any login call.
    void Start(const std::string& more = "", std::vector<HttpBankPeer::Answer> answers = {}) {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // Only a list without entries gets the default; a list holding one empty answer is kept,
        // and the Empty row of BocReplyTest needs that.
        if (answers.empty()) answers = {HttpBankPeer::Ok(kOk)};
        bank.Route("POST", "/", answers);
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("BOC", "A", bank.Port(), more)).result);
    }
    // A login body contains b2e0001 several times, yet each request adds at most one to the count.
    int LoginCount() const {
        int n = 0;
        for (const auto& request : bank.Requests()) n += request.body.find("b2e0001") != std::string::npos ? 1 : 0;
        return n;
    }
    HttpBankPeer bank;
    BankDriver driver;
};

TEST(BocLoginMessage, B2e0001ByteForByteWithEscapedValues) {
    // The time 20240506070809 appears twice: custdt holds it whole, trnid without its first two
    // digits. The operator op<1> becomes op&lt;1&gt; and the password p&w becomes p&amp;w. Each
    // line ends in CR LF, the last one included.
    const std::string expected =
        "<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n"
        "<bocb2e version=\"110\" security=\"true\" locale=\"zh_CN\">\r\n"
        "<head>\r\n"
        "  <termid>T9</termid>\r\n"
        "  <trnid>240506070809</trnid>\r\n"
        "  <custid>C1</custid>\r\n"
        "  <cusopr>op&lt;1&gt;</cusopr>\r\n"
        "  <trncod>b2e0001</trncod>\r\n"
        "</head>\r\n"
        "<trans>\r\n"
        "  <trn-b2e0001-rq>\r\n"
        "    <b2e0001-rq>\r\n"
        "      <custdt>20240506070809</custdt>\r\n"
        "      <oprpwd>p&amp;w</oprpwd>\r\n"
        "    </b2e0001-rq>\r\n"
        "  </trn-b2e0001-rq>\r\n"
        "</trans>\r\n"
        "</bocb2e>\r\n";
    EXPECT_EQ(expected, Norvabank::BuildBocLoginMessage(
                            QVProperty("CORPID=C1 ;LGNNAM=op<1> ;LGNPWD=p&w ;TERMID=T9"), "20240506070809"));
}

TEST_F(BocBankTest, LoginSendsB2e0001AtTheClockTime) {
    Start();
    // The clock has to be set before the login, because the message carries the time. The value is
    // built as local time, so the expected digits hold in any time zone.
    driver.Clock().SetUnixMillis(testsupport::LocalUnixMillis(2024, 5, 6, 7, 8, 9));
    const BankRun login = driver.Login(kLoginText);
    ASSERT_EQ(0, login.result) << login.error;
    ASSERT_EQ(1u, bank.RequestCount());
    EXPECT_EQ(Norvabank::BuildBocLoginMessage(QVProperty(kLoginText), "20240506070809"), bank.LastRequest().body);
}

TEST_F(BocBankTest, PasswordIsMaskedInTheLoggedLoginMessage) {
    Start();
    ASSERT_EQ(0, driver.Login(kLoginText).result);
    // An absent password alone would also be seen if nothing were logged. The second check shows
    // that the message was logged, with six asterisks whatever the password's length.
    EXPECT_TRUE(driver.LogsWith(kPassword).empty());
    EXPECT_FALSE(driver.LogsWith("<oprpwd>******</oprpwd>").empty());
}

// One bank answer to the login, with the result and error text the caller must get; a success has
// an empty text.
struct ReplyRow {
    const char* name;
    std::string answer;
    int result;
    std::string text;
};
// GoogleTest finds this by argument-dependent lookup and prints the row's name in place of its raw
// bytes.
void PrintTo(const ReplyRow& row, std::ostream* os) { *os << row.name; }

class BocReplyTest : public BocBankTest, public ::testing::WithParamInterface<ReplyRow> {};

TEST_P(BocReplyTest, LoginAnswerCode) {
    Start("", {HttpBankPeer::Ok(GetParam().answer)});
    const BankRun login = driver.Login(kLoginText);
    EXPECT_EQ(GetParam().result, login.result);
    EXPECT_EQ(GetParam().text, login.error);
}

// Padded shows that blanks and line breaks around B001 are ignored. Refused joins code and message
// as E1-bad, so with both missing only the hyphen is left. An empty body gets a reason of its own,
// before any code is looked for.
INSTANTIATE_TEST_SUITE_P(
    Rows, BocReplyTest,
    ::testing::Values(ReplyRow{"Padded", "<rspcod>\r\n B001 </rspcod>", 0, ""},
                      ReplyRow{"Refused", "<rspcod>E1</rspcod><rspmsg>bad</rspmsg>", 1, "登录失败：E1-bad"},
                      ReplyRow{"Neither", "<x/>", 1, "登录失败：-"},
                      ReplyRow{"Empty", "", 1, "返回业务报文处理失败,原因： 银行返回的报文为空"}),
    [](const ::testing::TestParamInfo<ReplyRow>& info) { return std::string(info.param.name); });

TEST_F(BocBankTest, MissingLoginValueSendsNothing) {
    Start();
    // LGNNAM is present but blank and TERMID is missing altogether; the reason names LGNNAM, and
    // nothing reaches the bank.
    const BankRun login = driver.Login("CORPID=C1 ;LGNNAM= ;LGNPWD=p");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ("组装登录报文失败，参数LGNNAM不能为空。", login.error);
    EXPECT_EQ(0u, bank.RequestCount());
}

TEST_F(BocBankTest, BusinessBeforeAnyLoginLogsInFirst) {
    // The login values come with the init text, so the adapter can build a login itself when the
    // first business request arrives.
    Start(kLoginText);
    const BankRun run = driver.Request("TRSCOD=QRY", kBusiness);
    ASSERT_EQ(0, run.result) << run.error;
    ASSERT_EQ(2u, bank.RequestCount());
    EXPECT_NE(std::string::npos, bank.Requests()[0].body.find("b2e0001"));
    EXPECT_EQ(kBusiness, bank.LastRequest().body);
}

TEST_F(BocBankTest, HeaderLoginWithoutTrscodIsNoBusiness) {
    // BUSITV counts seconds: 2 gives the 2000 ms of sleep expected below.
    Start("BUSITV=2");
    const BankRun run = driver.Request("LOGIN", kBusiness);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(1u, bank.RequestCount());  // no relogin before it
    EXPECT_EQ(2000, driver.Clock().Slept());
}

TEST_F(BocBankTest, ReloginCodesAndIdleTimeLogInBeforeTheNextBusiness) {
    // OUTTIM is in minutes and LGNSLP in seconds. The test sends more requests than there are
    // answers listed, so the last one has to serve all the later ones.
    Start(kLoginText + " ;OUTTIM=15 ;LGNSLP=5",
          {HttpBankPeer::Ok(kOk), HttpBankPeer::Ok("<rspcod>B107</rspcod>"), HttpBankPeer::Ok(kOk)});
    ASSERT_EQ(0, driver.Login(kLoginText).result);
    // The B107 answer still counts as a success for its caller; it only marks the session, and the
    // login follows with the next business request.
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", kBusiness).result);  // answered B107
    EXPECT_EQ(1, LoginCount());
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", kBusiness).result);
    EXPECT_EQ(2, LoginCount());
    EXPECT_EQ(5000, driver.Clock().Slept());  // the relogin came within LGNSLP of the last send
    // Fourteen minutes stay below OUTTIM=15, so the count remains 2; the later step of fifteen
    // minutes reaches the limit and brings the third login.
    driver.Clock().SetUnixMillis(driver.Clock().UnixMillis() + 14 * 60000);
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", kBusiness).result);
    EXPECT_EQ(2, LoginCount());
    driver.Clock().SetUnixMillis(driver.Clock().UnixMillis() + 15 * 60000);
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", kBusiness).result);
    EXPECT_EQ(3, LoginCount());
}

TEST_F(BocBankTest, BusinessPauseIsSlptim) {
    Start(kLoginText + " ;SLPTIM=3");
    ASSERT_EQ(0, driver.Login(kLoginText).result);
    // The login itself does not pause; only the business request adds the 3 seconds of SLPTIM.
    EXPECT_EQ(0, driver.Clock().Slept());
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", kBusiness).result);
    EXPECT_EQ(3000, driver.Clock().Slept());
}

// Both values go in unescaped, so they must not contain markup characters.
std::string BocReceipt(const std::string& name, const std::string& zip) {
    return "<r><KPXDATA><BUSETYPE>B</BUSETYPE><FILENAME>" + name + "</FILENAME><FILEZIP>" + zip +
           "</FILEZIP></KPXDATA></r>";
}

// The present flag decides whether R.pdf is written beforehand; retcod and errmsg are what the
// answer envelope must carry.
struct BocReceiptRow {
    const char* name;
    bool present;
    std::string fileName;
    std::string fileZip;
    std::string retcod;
    std::string errmsg;
};
void PrintTo(const BocReceiptRow& row, std::ostream* os) { *os << row.name; }

class BocReceiptTest : public BocBankTest, public ::testing::WithParamInterface<BocReceiptRow> {};

TEST_P(BocReceiptTest, DwlcodRequestsAreAnsweredFromTheFolder) {
    const std::string folder = driver.Dir() + "/boc";
    Start("DWLCOD=A|B ;TRSTYP=3 ;FLPATH=" + folder);
    ASSERT_TRUE(CreateDirectories(folder.c_str()));
    if (GetParam().present) testsupport::WriteFileBytes(folder + "/R.pdf", "%PDF CANARY-boc-receipt");
    testsupport::WriteFileBytes(folder + "/bad.zip", "PK damaged");
    const BankRun run = driver.Request("TRSCOD=ELE", BocReceipt(GetParam().fileName, GetParam().fileZip));
    // A missing receipt is not a failed call: the result stays 0 with no error, and the failure is
    // told by the code 1 inside the envelope.
    EXPECT_EQ(0, run.result);
    EXPECT_EQ("", run.error);
    const std::string content = GetParam().retcod == "0" ? Base64Encode("%PDF CANARY-boc-receipt") : "";
    EXPECT_EQ(EleReceiptEnvelope(GetParam().retcod, GetParam().errmsg, GetParam().fileName, content), run.answer);
    // The receipt comes from the folder alone, without even a login going to the bank.
    EXPECT_EQ(0u, bank.RequestCount());
    EXPECT_TRUE(driver.LogsWith("CANARY-boc-receipt").empty());
    // An empty string is contained in any text, so rows without content search for a plain word
    // instead.
    EXPECT_TRUE(driver.LogsWith(content.empty() ? "never" : content).empty());
    // A damaged archive stays where it was, logged, when a fetch ran.
    EXPECT_TRUE(FileExists(folder + "/bad.zip"));
}

INSTANTIATE_TEST_SUITE_P(
    Rows, BocReceiptTest,
    ::testing::Values(BocReceiptRow{"Present", true, "R.pdf", "", "0", "电子回单(R.pdf)读取成功"},
                      BocReceiptRow{"AbsentNoFetch", false, "R.pdf", "", "1", "电子回单(R.pdf)文件不存在"},
                      BocReceiptRow{"AbsentAfterUnpacking", false, "R.pdf", "1", "1", "电子回单(R.pdf)文件不存在"},
                      BocReceiptRow{"NoFileName", false, "", "", "1", "请求报文中FILENAME为空"}),
    [](const ::testing::TestParamInfo<BocReceiptRow>& info) { return std::string(info.param.name); });

}  // namespace
