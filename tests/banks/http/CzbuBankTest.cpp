// CZB/U through the exported functions against an HTTPS bank of the test authority: the JSON
// document posted to its orgtracetype's path, the file-data request, the token login.
#include <gtest/gtest.h>

#include <string>

#include "foundation/Base64.h"
#include "norvabank.h"
#include "peers/HttpBankPeer.h"
#include "peers/ServerProcess.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"

namespace {

using peers::HttpBankPeer;
using testsupport::BankDriver;
using testsupport::BankRun;

// Posts JSON documents, taken from the REQENCRYPT element of a message, to an HTTPS peer and
// checks the path, the body and the answer. orgtracetype is appended to CMDSTR for ordinary
// requests and to FILSTR for file data; the document is parsed and written again with sorted keys
// and a final newline. Ordinary answers come back unchanged, file data inside a small JSON object.
// The login fetches its token request from a scripted back end, posts it and hands the bank's
// answer back there. Each test calls Init itself, because port and environment must be settled
// before it.
std::string Wrapped(const std::string& document) { return "<R><REQENCRYPT>" + document + "</REQENCRYPT></R>"; }

const std::string kTokenRequest = "{\"appid\":\"A1\",\"secret\":\"CanaryCzbSecret\"}";
const std::string kTokenAnswer = "{\"access_token\":\"CanaryCzbToken\"}";
// One login uses up two back-end answers: the first supplies the token request in Base64, the
// second accepts the token. A test needs one copy of this script per login. It must stay below
// kTokenRequest, since constants in a file are initialised from top to bottom.
const std::string kLoginScript =
    "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(kTokenRequest) +
    "\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n";

class CzbuBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ("", m_https.Error());
        ASSERT_TRUE(m_bank.Started()) << m_bank.Error();
    }
    BankRun Init(int port) { return m_driver.Init(BankDriver::InitText("CZB", "U", port, "CMDSTR=/gw ;FILSTR=/file")); }
    // Gives the first DCLGNPAR document, or an empty string if there was no such exchange, which
    // makes a search in it fail.
    std::string ParDocument() const {
        for (const auto& exchange : m_driver.BackEndExchanges()) {
            if (exchange.code == "DCLGNPAR") return exchange.document;
        }
        return "";
    }
    void ExpectInNoLog(const std::string& canary) const {
        for (const auto& entry : m_driver.Logs()) {
            EXPECT_EQ(std::string::npos, entry.text.find(canary)) << entry.text;
        }
    }

    // The order of these members matters: m_bank and m_ca take their values from m_https, and the
    // CA variable is set before the driver is constructed.
    HttpsTestPeers m_https;
    HttpBankPeer m_bank{m_https};
    testsupport::ScopedEnv m_ca{"NORVABANK_CA_FILE", m_https.CaFile().c_str()};
    BankDriver m_driver;
};

TEST_F(CzbuBankTest, PostsTheSortedDocumentToItsPathAndHandsBackTheAnswer) {
    ASSERT_EQ(0, Init(m_bank.Port()).result);
    // The answer holds GBK bytes and 0.1, so decoding it or parsing and rendering it again could
    // alter it.
    const std::string answer = "{\"rsp\":\"\xD6\xD0\xCE\xC4\",\"n\":0.1}";
    m_bank.Route("POST", "/gw/acct/query", {HttpBankPeer::Ok(answer, "application/json")});
    const BankRun run = m_driver.Request(
        "TRSCOD=Q01", Wrapped("{\"orgtracetype\":\"acct/query\", /* c */ \"body\":{\"b\":1},\"a\":2}"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(answer, run.answer);
    const peers::HttpRequest got = m_bank.LastRequest();
    EXPECT_EQ("/gw/acct/query", got.target);
    // The comment is gone and the keys are sorted, but the values are kept.
    EXPECT_EQ("{\"a\":2,\"body\":{\"b\":1},\"orgtracetype\":\"acct/query\"}\n", got.body);
    EXPECT_EQ("application/json", got.Header("Content-Type"));

    // The thread's CMDSTR stays; GBK and real numbers go as written; any body passes.
    m_bank.Route("POST", "/gw/t", {HttpBankPeer::Ok("{}")});
    // A body of null counts as present, while the NoBody row of the next test, with no such
    // member, is refused.
    const BankRun second = m_driver.Request(
        "TRSCOD=Q01", Wrapped("{\"orgtracetype\":\"t\",\"body\":null,\"x\":\"\xD6\xD0\xCE\xC4\",\"y\":12.34}"));
    EXPECT_EQ(0, second.result) << second.error;
    EXPECT_EQ("{\"body\":null,\"orgtracetype\":\"t\",\"x\":\"\xD6\xD0\xCE\xC4\",\"y\":12.34}\n",
              m_bank.LastRequest().body);
}

TEST_F(CzbuBankTest, DocumentsWithoutAUsableTypeSendNothing) {
    ASSERT_EQ(0, Init(m_bank.Port()).result);
    struct Row {
        const char* name;
        const char* header;
        std::string message;
        std::string error;
    };
    const std::string noType = "报文中不含有orgtracetype字段";
    // NotAnObject and NotJson contain both names as plain text, so a text search would accept
    // them; they have to be members of an object. The last three types are strings but would alter
    // the URL: "?" starts a query and ".." leaves the configured path. The download row has no
    // body and still reaches the check of its type.
    const Row rows[] = {
        {"NoReqencrypt", "TRSCOD=Q01", "<R>{\"orgtracetype\":\"a\",\"body\":1}</R>", noType},
        {"NoBody", "TRSCOD=Q01", Wrapped("{\"orgtracetype\":\"a\"}"), noType},
        {"NotAnObject", "TRSCOD=Q01", Wrapped("[\"orgtracetype\",\"body\"]"), noType},
        {"NotJson", "TRSCOD=Q01", Wrapped("orgtracetype=a&body=1"), noType},
        {"TypeNotAString", "TRSCOD=Q01", Wrapped("{\"orgtracetype\":7,\"body\":1}"), noType},
        {"TypeChangesTheUrl", "TRSCOD=Q01", Wrapped("{\"orgtracetype\":\"a?x=1\",\"body\":1}"),
         "请求报文中orgtracetype含有非法字符"},
        {"TypeClimbsUp", "TRSCOD=Q01", Wrapped("{\"orgtracetype\":\"../admin\",\"body\":1}"),
         "请求报文中orgtracetype含有非法字符"},
        {"DownloadTypeClimbsUp", "TRSCOD=DOWNLOADDTL", Wrapped("{\"orgtracetype\":\"..\"}"),
         "请求报文中orgtracetype含有非法字符"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BankRun run = m_driver.Request(row.header, row.message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(row.error, run.error);
        EXPECT_EQ("(null)", run.answer);
    }
    EXPECT_EQ(0u, m_bank.RequestCount());
}

// File data needs no body member. The bank's bytes become FileData, next to RETCOD and ERRMSG.
TEST_F(CzbuBankTest, FileDataIsWrappedAlsoWhenTheBankIsNotReached) {
    ASSERT_EQ(0, Init(m_bank.Port()).result);
    m_bank.Route("POST", "/file/dl/get", {HttpBankPeer::Ok("XYZ")});
    const BankRun run = m_driver.Request("TRSCOD=DOWNLOADDTL", Wrapped("{\"orgtracetype\":\"dl/get\",\"id\":\"1\"}"));
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("{\"ERRMSG\":\"\",\"FileData\":\"XYZ\",\"RETCOD\":\"0\"}\n", run.answer);
    EXPECT_EQ("{\"id\":\"1\",\"orgtracetype\":\"dl/get\"}\n", m_bank.LastRequest().body);

    // Without a string type the document goes to the file path itself, as jsoncpp renders it.
    struct Row {
        const char* name;
        std::string document;
        std::string body;
    };
    // Looking up a missing member in jsoncpp adds it as null, hence the extra orgtracetype in
    // NoType. Text that is not JSON leaves a null value, which the same lookup turns into an
    // object. Arrays and strings are posted as they are.
    const Row rows[] = {
        {"NoType", "{\"body\":1}", "{\"body\":1,\"orgtracetype\":null}\n"},
        {"NotAnObject", "[\"orgtracetype\",1]", "[\"orgtracetype\",1]\n"},
        {"AString", "\"x\"", "\"x\"\n"},
        {"NotJson", "orgtracetype=a", "{\"orgtracetype\":null}\n"},
    };
    m_bank.Route("POST", "/file/", {HttpBankPeer::Ok("F")});
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const BankRun posted = m_driver.Request("TRSCOD=DOWNLOADDTL", Wrapped(row.document));
        EXPECT_EQ(0, posted.result) << posted.error;
        EXPECT_EQ("{\"ERRMSG\":\"\",\"FileData\":\"F\",\"RETCOD\":\"0\"}\n", posted.answer);
        EXPECT_EQ("/file/", m_bank.LastRequest().target);
        EXPECT_EQ(row.body, m_bank.LastRequest().body);
    }

    BankDriver unreachable;
    ASSERT_EQ(0, unreachable.Init(BankDriver::InitText("CZB", "U", testsupport::ClosedPort(), "FILSTR=/file")).result);
    const BankRun failed = unreachable.Request("TRSCOD=DOWNLOADDTL", Wrapped("{\"orgtracetype\":\"dl\"}"));
    EXPECT_EQ(1, failed.result);
    ASSERT_FALSE(failed.error.empty());
    // Unlike an ordinary failure, this one has an answer as well: the error text appears both in
    // error and in ERRMSG, with RETCOD 1.
    EXPECT_EQ("{\"ERRMSG\":\"" + failed.error + "\",\"FileData\":\"\",\"RETCOD\":\"1\"}\n", failed.answer);
}

TEST_F(CzbuBankTest, RefusesABankOutsideTheTrustedAuthority) {
    // Hides the fixture's CA file until the end of this test. The bank's certificate then has no
    // trusted issuer, so the connection fails before an HTTP request is sent and the count stays
    // 0.
    testsupport::ScopedEnv noCa("NORVABANK_CA_FILE", nullptr);
    ASSERT_EQ(0, Init(m_bank.Port()).result);
    m_bank.Route("POST", "/gw/a", {HttpBankPeer::Ok("{}")});
    const BankRun run = m_driver.Request("TRSCOD=Q01", Wrapped("{\"orgtracetype\":\"a\",\"body\":1}"));
    EXPECT_EQ(1, run.result);
    EXPECT_FALSE(run.error.empty());
    EXPECT_EQ(0u, m_bank.RequestCount());
}

TEST_F(CzbuBankTest, TokenLoginThroughTheBackEndAndAgainOnNoticePolling) {
    ASSERT_EQ(0, Init(m_bank.Port()).result);
    m_bank.Route("POST", "/api/openapiv2/token", {HttpBankPeer::Ok(kTokenAnswer, "application/json")});
    // Two copies are needed, one for the login and one for the notice call, which logs in again.
    m_driver.ScriptBackEnd(kLoginScript + kLoginScript);
    const BankRun login = m_driver.Login("BNKTYP=CZB ;LGNNAM=u");
    EXPECT_EQ(0, login.result) << login.error;
    ASSERT_EQ(1u, m_bank.RequestCount());
    EXPECT_EQ(kTokenRequest, m_bank.LastRequest().body);
    EXPECT_EQ("application/json", m_bank.LastRequest().Header("Content-Type"));
    // The whole token answer goes on to the back end in Base64, not just the token.
    EXPECT_NE(std::string::npos, ParDocument().find(Base64Encode(kTokenAnswer))) << ParDocument();

    char err[256] = {0};
    char* out = nullptr;
    EXPECT_EQ(0, ::GetNewNotice("BNKTYP=CZB ;LGNNAM=u", &out, err, sizeof err)) << err;
    EXPECT_EQ(nullptr, out);
    // The count includes the login's request, so 2 means that polling fetched exactly one new
    // token. No notice is handed out, and out stays null.
    EXPECT_EQ(2u, m_bank.RequestCount());

    // A token member of a request document shows masked in the request lines.
    m_bank.Route("POST", "/gw/a", {HttpBankPeer::Ok("{}")});
    m_driver.Request("TRSCOD=Q01", Wrapped("{\"orgtracetype\":\"a\",\"body\":{\"AccessToken\":\"CanaryCzbToken\"}}"));
    EXPECT_EQ(2u, m_driver.LogsWith("\"AccessToken\":\"******\"").size());
    ExpectInNoLog("CanaryCzbToken");
    ExpectInNoLog("CanaryCzbSecret");
}

// The back end still supplies the token request here, so the failure comes from the closed port.
// The caller gets a fixed text and not the connection error.
TEST_F(CzbuBankTest, TokenRequestThatFailsFailsTheLogin) {
    ASSERT_EQ(0, m_driver.Init(BankDriver::InitText("CZB", "U", testsupport::ClosedPort())).result);
    m_driver.ScriptBackEnd(kLoginScript);
    const BankRun login = m_driver.Login("BNKTYP=CZB ;LGNNAM=u");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ("获取token失败", login.error);
}

}  // namespace
