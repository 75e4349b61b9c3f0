// The CCB/T adapter: its form body, the length-prefixed reply and the key-exchange check of its
// login, through the exported functions against the HTTP bank peer and the sample back end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "banks/http/CCcbtBank.h"
#include "foundation/Base64.h"
#include "foundation/QVScClient.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// The command login.do matches a route set in Start. The message reaches the adapter in base64
// inside the DCLGNPCK reply below.
const std::string kLoginMessage = "<KPXDATA><CMDSTR>login.do</CMDSTR></KPXDATA>";
// Builds the back end's reply to the key-exchange query. The entries must end with a line break,
// because kLogin is appended directly and its section header needs a line of its own.
std::string Check(const std::string& entries) { return "[DCGETCRT]\nSYCOMRETZ.ERRCOD=0000000\n" + entries; }
const std::string kLogin = "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(kLoginMessage) +
                           "\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n";

class CcbtBankTest : public ::testing::Test {
protected:
    // Routes and script are in place before Init. Both bank replies begin with a ten-digit length:
    // 0000000010 covers the ten characters of SIGNATURE!, and DATA is what remains, while
    // 0000000000 means there is no signature.
    void Start(const std::string& script, const std::string& more = "") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        bank.Route("POST", "login.do", {HttpBankPeer::Ok("0000000000OK")});
        bank.Route("POST", "pay.do", {HttpBankPeer::Ok("0000000010SIGNATURE!DATA")});
        driver.ScriptBackEnd(script);
        std::string init = "LGNBNK=C01 ;CERTPT=9 ;BHTTPS=yes";
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("CCB", "T", bank.Port(), init)).result);
    }
    // Keeps the order in which the back end was called, so a comparison checks the sequence as
    // well as the set of calls.
    std::vector<std::string> Codes() const {
        std::vector<std::string> codes;
        for (const auto& exchange : driver.BackEndExchanges()) codes.push_back(exchange.code);
        return codes;
    }
    HttpBankPeer bank;
    BankDriver driver;
};

TEST_F(CcbtBankTest, FormBodyAndResponseData) {
    Start(kLogin);
    // Line breaks in postPram separate the form fields: a=1 and b=x y become a=1&b=x+y, and the
    // blank lines at the end add no empty field. The LGNBNK value from Start follows as
    // chanl_cust_no.
    const BankRun run =
        driver.Request("TRSCOD=PAY", "<KPXDATA><CMDSTR>pay.do</CMDSTR><postPram>a=1\r\nb=x y\n\n</postPram></KPXDATA>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("a=1&b=x+y&chanl_cust_no=C01", bank.LastRequest().body);
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?><ResponseData><sign>" + Base64Encode("SIGNATURE!") +
                  "</sign><data>" + Base64Encode("DATA") + "</data></ResponseData>",
              run.answer);
}

TEST_F(CcbtBankTest, DwlcodAnswerIsTheRawReplyInBase64AndNotLogged) {
    // PAY is the second entry of the list divided by bars, which is enough to make the request a
    // download.
    Start(kLogin, "DWLCOD=X|PAY");
    const BankRun run = driver.Request("TRSCOD=PAY", "<KPXDATA><CMDSTR>pay.do</CMDSTR></KPXDATA>");
    ASSERT_EQ(0, run.result) << run.error;
    // The whole reply is encoded, its length prefix included, and no XML is built around it.
    EXPECT_EQ(Base64Encode("0000000010SIGNATURE!DATA"), run.answer);
    EXPECT_TRUE(driver.LogsWith("SIGNATURE!").empty());
    // The log gives only the size: 10 digits, 10 characters of signature and 4 of data make 24
    // bytes.
    EXPECT_FALSE(driver.LogsWith("文件内容日志中不显示(24字节)").empty());
}

struct ReplyRow {
    const char* name;
    std::string reply;
    bool ok;
    std::string text;  // the answer, or the reason
};
void PrintTo(const ReplyRow& row, std::ostream* os) { *os << row.name; }

// Calls the conversion directly, without a bank peer or a driver.
class CcbtReplyTest : public ::testing::TestWithParam<ReplyRow> {};

TEST_P(CcbtReplyTest, LengthPrefixedReply) {
    std::string answer;
    std::string reason;
    EXPECT_EQ(GetParam().ok, ConvertCcbtReply(GetParam().reply, answer, reason));
    // Only the output that belongs to the outcome is compared; the other one is left unchecked.
    EXPECT_EQ(GetParam().text, GetParam().ok ? answer : reason);
}

// A reply under ten bytes has no complete prefix. The prefix -000000005 is ten characters long but
// negative, and 99 exceeds the three bytes that follow it; both get the same reason. A prefix that
// is no number at all makes the whole reply the bank's own error text.
INSTANTIATE_TEST_SUITE_P(
    Rows, CcbtReplyTest,
    ::testing::Values(
        ReplyRow{"SignThenData", "0000000010SIGNATURE!DATA", true,
                 "<?xml version=\"1.0\" encoding=\"GBK\"?><ResponseData><sign>U0lHTkFUVVJFIQ==</sign><data>REFUQQ=="
                 "</data></ResponseData>"},
        ReplyRow{"NoSign", "0000000000DATA", true,
                 "<?xml version=\"1.0\" encoding=\"GBK\"?><ResponseData><sign></sign><data>REFUQQ==</data>"
                 "</ResponseData>"},
        ReplyRow{"Short", "short", false, "建行返回数据长度小于10字节"},
        ReplyRow{"Negative", "-000000005abc", false, "建行返回数据长度不合法"},
        ReplyRow{"PastTheEnd", "0000000099abc", false, "建行返回数据长度不合法"},
        ReplyRow{"BankErrorText", "ERROR: no such account", false, "ERROR: no such account"}),
    [](const ::testing::TestParamInfo<ReplyRow>& info) { return std::string(info.param.name); });

// The codes field lists the back end calls expected, in order, which shows how far the login got.
struct CheckRow {
    const char* name;
    std::string script;
    int result;
    std::string text;  // exact, or the beginning when prefix
    bool prefix;
    std::vector<std::string> codes;
};
void PrintTo(const CheckRow& row, std::ostream* os) { *os << row.name; }

class CcbtCheckTest : public CcbtBankTest, public ::testing::WithParamInterface<CheckRow> {};

// Shared by the NotStarted and Unfinished rows, which must give the user the same advice.
const std::string kNotExchanged =
    "企业未完成与建行的密钥交换，请点击菜单“选项”-》“建行密钥交换服务”用以完成相关验证";

TEST_P(CcbtCheckTest, KeyExchangeCheckBeforeTheLogin) {
    Start(GetParam().script);
    const BankRun login = driver.Login("LGNNAM=u ;LGNPWD=p");
    EXPECT_EQ(GetParam().result, login.result);
    if (GetParam().prefix) {
        // Position 0 means the error begins with the text; text found later, or not at all, fails
        // the check.
        EXPECT_EQ(0u, login.error.find(GetParam().text)) << login.error;
    } else {
        EXPECT_EQ(GetParam().text, login.error);
    }
    EXPECT_EQ(GetParam().codes, Codes());
    // A refused login must also leave its reason in the log, not only return it.
    if (GetParam().result == 1) {
        EXPECT_FALSE(driver.LogsWith(login.error).empty());
    }
}

// Only STARSV=1 together with RESCOD=N lets the login go on. Each script still holds the full
// login sections, so when DCGETCRT is the only call, it was the check that stopped the login and
// not a missing reply.
INSTANTIATE_TEST_SUITE_P(
    Rows, CcbtCheckTest,
    ::testing::Values(
        CheckRow{"Passed", Check("DCGETCRTZ.STARSV=1\nDCGETCRTZ.RESCOD=N\n") + kLogin, 0, "", false,
                 {"DCGETCRT", "DCLGNPCK", "DCLGNPAR"}},
        CheckRow{"NotStarted", Check("DCGETCRTZ.STARSV=0\nDCGETCRTZ.RESCOD=N\n") + kLogin, 1, kNotExchanged, false,
                 {"DCGETCRT"}},
        CheckRow{"Unfinished", Check("DCGETCRTZ.STARSV=1\nDCGETCRTZ.RESCOD=U\n") + kLogin, 1, kNotExchanged, false,
                 {"DCGETCRT"}},
        CheckRow{"OtherRescod", Check("DCGETCRTZ.STARSV=1\nDCGETCRTZ.RESCOD=Q\n") + kLogin, 1,
                 "查询密钥交换状态失败,RESCOD=Q", false, {"DCGETCRT"}},
        CheckRow{"BackEndFailed",
                 "[DCGETCRT]\nSYCOMRETZ.ERRCOD=E000001\nSYCOMRETZ.ERRMSG=拒绝\n" + kLogin, 1, "CCB登录失败:", true,
                 {"DCGETCRT"}}),
    [](const ::testing::TestParamInfo<CheckRow>& info) { return std::string(info.param.name); });

TEST_F(CcbtBankTest, LoginWritesTheNineHostKeys) {
    // METHOD and CTNTYP are added to the init text of Start; the remaining values come from its
    // defaults and from the peer.
    Start(Check("DCGETCRTZ.STARSV=1\nDCGETCRTZ.RESCOD=N\n") + kLogin, "METHOD=0 ;CTNTYP=text/plain");
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    // Start passes BHTTPS=yes, but the stored value is the word false. PROXIP was never given and
    // reads back empty.
    EXPECT_EQ("false", QVScClient::GetConfig("CCBT.BHTTPS"));
    EXPECT_EQ("0", QVScClient::GetConfig("CCBT.METHOD"));
    EXPECT_EQ("", QVScClient::GetConfig("CCBT.PROXIP"));
    EXPECT_EQ("127.0.0.1", QVScClient::GetConfig("CCBT.SERVIP"));
    EXPECT_EQ(std::to_string(bank.Port()), QVScClient::GetConfig("CCBT.SENDPT"));
    EXPECT_EQ("C01", QVScClient::GetConfig("CCBT.LGNBNK"));
    EXPECT_EQ("text/plain", QVScClient::GetConfig("CCBT.CTNTYP"));
    EXPECT_EQ("9", QVScClient::GetConfig("CCBT.CERTPT"));
    EXPECT_EQ("CCB", QVScClient::GetConfig("CCBT.BNKTYP"));
}

}  // namespace
