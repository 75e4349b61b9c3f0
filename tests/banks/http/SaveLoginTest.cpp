// The SAVE login and the back-end login check of the HTTP adapters, through the exported Login
// against the sample back end (which lists every exchange) and the HTTP bank peer as the front
// end.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "banks/http/CCgxBank.h"
#include "banks/http/CCmcBank.h"
#include "banks/http/CHscUBank.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BackEndExchange;
using testsupport::BankDriver;
using testsupport::BankRun;

// A back-end script is a run of bracketed sections, one per answer. This one accepts the save
// (ERRCOD 0000000) and returns an empty message. It ends in a line break so that sections can be
// joined.
const std::string kSave = "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=\n";
// The entries follow the section's head directly and a further section may follow them, so each
// entry has to bring its own "\n".
std::string Check(const std::string& entries) { return "[LGNCHECK]\nSYCOMRETZ.ERRCOD=0000000\n" + entries; }

// The value goes in as given, without escaping, and the result is compared as plain text. The
// document's passwords are Base64, so login text LGNPWD=p is looked for as "cA==" and EYTPWD=e as
// "ZQ==".
std::string Attribute(const std::string& key, const std::string& value) {
    return "<Attribute key=\"" + key + "\" value=\"" + value + "\"/>";
}

// The rows fill this struct by position, so a field added or moved here means changing every row
// of the table.
struct LoginRow {
    const char* name;
    const char* bankType;
    const char* version;
    // "{CLOSED}" stands for a port on which nothing listens. A text with neither marker is sent as
    // it stands.
    std::string login;   // "{PORT}" is the front end's port
    std::string script;  // the back end's answers
    int result;
    std::string text;    // the error text, or its beginning when textIsPrefix
    bool textIsPrefix;
    // Compared as a whole list, so a lone "LGNCHECK" also says that no save may follow a refused
    // check.
    std::vector<std::string> codes;      // the back-end exchanges in order
    std::vector<std::string> saveHolds;  // what the SAVE request's document must hold
};

// GoogleTest finds this by argument type, which is why it sits in the row's own namespace.
// Failures then show the row's name instead of raw bytes.
void PrintTo(const LoginRow& row, std::ostream* os) { *os << row.name; }

// Starts with " ;" so that it can be appended to a login text that already has items.
const std::string kFront = " ;SERVIP=127.0.0.1 ;SENDPT={PORT}";
const std::string kFrontFailed = "检测与银行[";

// Built at start-up from kSave, Check, kFront and kFrontFailed, which therefore have to be defined
// above it. Rows with a "LGNCHECK" script expect the check first and the save after it only when
// RETCOD is 0. CmcaBackEndError has RETCOD 0 too, but its ERRCOD alone must fail the login.
const LoginRow kRows[] = {
    {"CgxSaveThenFrontCheck", "CGX", "N", "BNKTYP=CGX ;BNKVER=N ;LGNNAM=u ;LGNPWD=p" + kFront, kSave, 0, "", false,
     {"DCLGNPCK"},
     {Attribute("BNKBAK", "SAVE"), Attribute("USRPWD", "cA=="), Attribute("LGNNAM", "dQ=="),
      Attribute("TRSCOD", "LOGIN")}},
    {"CgxWithoutFrontCheck", "CGX", "N", "BNKTYP=CGX ;LGNPWD=p ;LGNCHK=false ;SERVIP=127.0.0.1 ;SENDPT=1", kSave, 0,
     "", false, {"DCLGNPCK"}, {}},
    {"CgxFrontEndClosed", "CGX", "N", "BNKTYP=CGX ;LGNPWD=p ;SERVIP=127.0.0.1 ;SENDPT={CLOSED}", kSave, 1,
     kFrontFailed + "CGX]的前置机连接异常", true, {"DCLGNPCK"}, {}},
    {"CgxSaveRefused", "CGX", "N", "BNKTYP=CGX ;LGNPWD=p" + kFront, "[DCLGNPCK]\n!fail=后台拒绝\n", 1,
     "发送组登录报文请求失败:", true, {"DCLGNPCK"}, {}},
    {"BcmSaveThenFrontCheck", "BCM", "N", "BNKTYP=BCM ;LGNPWD=p" + kFront, kSave, 0, "", false, {"DCLGNPCK"},
     {Attribute("BNKBAK", "SAVE"), Attribute("USRPWD", "cA==")}},
    {"GdbaFrontEndClosed", "GDB", "A", "BNKTYP=GDB ;LGNPWD=p ;SERVIP=127.0.0.1 ;SENDPT={CLOSED}", kSave, 1,
     kFrontFailed + "GDB]的前置机连接异常", true, {"DCLGNPCK"}, {}},
    {"CmcSaveThenFrontCheck", "CMC", "N", "BNKTYP=CMC ;LGNPWD=p" + kFront, kSave, 0, "", false, {"DCLGNPCK"}, {}},
    {"HscUSaveThenBaseLogin", "HSC", "U", "BNKTYP=HSC ;LGNPWD=p" + kFront, kSave, 0, "", false, {"DCLGNPCK"}, {}},
    {"TjbSaveThenFrontCheck", "TJB", "N", "BNKTYP=TJB ;LGNPWD=p" + kFront, kSave, 0, "", false, {"DCLGNPCK"},
     {Attribute("BNKBAK", "SAVE"), Attribute("USRPWD", "cA==")}},
    {"TjbFrontEndClosed", "TJB", "N", "BNKTYP=TJB ;LGNPWD=p ;SERVIP=127.0.0.1 ;SENDPT={CLOSED}", kSave, 1,
     kFrontFailed + "TJB]的前置机连接异常", true, {"DCLGNPCK"}, {}},
    {"TlbSaveThenFrontCheck", "TLB", "N", "BNKTYP=TLB ;LGNPWD=p" + kFront, kSave, 0, "", false, {"DCLGNPCK"},
     {Attribute("BNKBAK", "SAVE")}},
    {"BkcEytpwdReplacesThePassword", "BKC", "N", "BNKTYP=BKC ;LGNPWD=p ;EYTPWD=e" + kFront, kSave, 0, "", false,
     {"DCLGNPCK"}, {Attribute("USRPWD", "ZQ==")}},
    {"BkcWithoutEytpwd", "BKC", "N", "BNKTYP=BKC ;LGNPWD=p" + kFront, kSave, 0, "", false, {"DCLGNPCK"},
     {Attribute("USRPWD", "cA==")}},
    {"CmcaCheckThenSave", "CMC", "A", "BNKTYP=CMC ;LGNPWD=p ;SENDPT=1", Check("LGNCHECKZ.RETCOD=0\n") + kSave, 0, "",
     false, {"LGNCHECK", "DCLGNPCK"}, {Attribute("USRPWD", "cA==")}},
    {"CmcaRefused", "CMC", "A", "BNKTYP=CMC ;LGNPWD=p", Check("LGNCHECKZ.RETCOD=1\nLGNCHECKZ.ERRMSG=未开通\n") + kSave,
     1, "登录校验失败：未开通", false, {"LGNCHECK"}, {}},
    {"CmcaNoRetcod", "CMC", "A", "BNKTYP=CMC ;LGNPWD=p", Check("LGNCHECKZ.ERRMSG=\n") + kSave, 1, "登录校验失败：",
     false, {"LGNCHECK"}, {}},
    {"CmcaBackEndError", "CMC", "A", "BNKTYP=CMC ;LGNPWD=p",
     "[LGNCHECK]\nSYCOMRETZ.ERRCOD=E000001\nSYCOMRETZ.ERRMSG=拒绝\nLGNCHECKZ.RETCOD=0\n" + kSave, 1,
     "发送登录校验失败：E000001", true, {"LGNCHECK"}, {}},
    {"BeaEytpwdAlways", "BEA", "A", "BNKTYP=BEA ;LGNPWD=p ;EYTPWD=e", Check("LGNCHECKZ.RETCOD=0\n") + kSave, 0, "",
     false, {"LGNCHECK", "DCLGNPCK"}, {Attribute("USRPWD", "ZQ==")}},
    {"BeaEmptyEytpwdIsAnEmptyPassword", "BEA", "A", "BNKTYP=BEA ;LGNPWD=p", Check("LGNCHECKZ.RETCOD=0\n") + kSave, 0,
     "", false, {"LGNCHECK", "DCLGNPCK"}, {Attribute("USRPWD", "")}},
};

// Replaces each "{name}" with the number: with PORT and 8080, "SENDPT={PORT}" becomes
// "SENDPT=8080". The search restarts from the front each time and still ends, because digits
// cannot form a new marker.
std::string Fill(std::string text, const std::string& name, int value) {
    const std::string marker = "{" + name + "}";
    for (std::size_t at = text.find(marker); at != std::string::npos; at = text.find(marker)) {
        text.replace(at, marker.size(), std::to_string(value));
    }
    return text;
}

class SaveLoginTest : public ::testing::TestWithParam<LoginRow> {};

TEST_P(SaveLoginTest, RunsTheVariantsExchangesAndReportsItsOutcome) {
    const LoginRow& row = GetParam();
    BankDriver driver;
    HttpBankPeer front;
    ASSERT_TRUE(front.Started()) << front.Error();
    const int closed = testsupport::ClosedPort();
    driver.ScriptBackEnd(row.script);
    // Init gets the open port in every row. The {CLOSED} rows must still fail, which shows that
    // the front check goes by the port in the login text.
    ASSERT_EQ(0, driver.Init(BankDriver::InitText(row.bankType, row.version, front.Port())).result);
    const BankRun run = driver.Login(Fill(Fill(row.login, "PORT", front.Port()), "CLOSED", closed));
    EXPECT_EQ(row.result, run.result) << run.error;
    if (row.textIsPrefix) {
        // Position 0 means the error begins with the text; text found further on, or not at all,
        // fails.
        EXPECT_EQ(0u, run.error.find(row.text)) << run.error;
    } else {
        EXPECT_EQ(row.text, run.error);
    }
    const std::vector<BackEndExchange> exchanges = driver.BackEndExchanges();
    std::vector<std::string> codes;
    for (const BackEndExchange& exchange : exchanges) codes.push_back(exchange.code);
    EXPECT_EQ(row.codes, codes);
    for (const BackEndExchange& exchange : exchanges) {
        if (exchange.code == "LGNCHECK") {
            // No row's login text holds PRJCOD, so the check's document must take it from
            // elsewhere than the login call.
            EXPECT_NE(std::string::npos, exchange.document.find(Attribute("PRJCOD", "P0001"))) << exchange.document;
            EXPECT_NE(std::string::npos, exchange.document.find(Attribute("BNKTYP", row.bankType)));
        }
        if (exchange.code != "DCLGNPCK") continue;
        for (const std::string& part : row.saveHolds) {
            EXPECT_NE(std::string::npos, exchange.document.find(part)) << part << "\n" << exchange.document;
        }
    }
    // A refused check logs its reason.
    if (row.text.rfind("登录校验失败：", 0) == 0) {
        // The log line has an ASCII colon where the error text has a full-width one, so the prefix
        // is cut off and written anew. For CmcaRefused this looks for "登录校验失败:未开通".
        EXPECT_FALSE(driver.LogsWith("登录校验失败:" + row.text.substr(std::string("登录校验失败：").size())).empty());
    }
}

// The row names become test names, so they have to be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(, SaveLoginTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// A login that throws leaves no exception behind: a thread that never called Init.
TEST(SaveLoginCatchTest, EveryExceptionBecomesTheLoginFailureText) {
    // The adapters are built directly, without BankDriver, so this test makes no Init call before
    // Login.
    Norvabank::CCgxBank cgx(4);
    CCmcBank cmc(4);
    CHscUBank hsc(11);
    for (CBaseBank* bank : std::vector<CBaseBank*>{&cgx, &cmc, &hsc}) {
        // A fresh buffer for each adapter, so a text left by the one before cannot satisfy the
        // comparison.
        char err[256] = {0};
        EXPECT_EQ(1, bank->Login("BNKTYP=X ;LGNPWD=p", err, sizeof err));
        EXPECT_STREQ("登录失败,原因:本线程尚未调用Init初始化银行接口,请先调用Init", err);
    }
}

}  // namespace
