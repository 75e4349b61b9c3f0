// NBB through the exported functions: the sample back end builds and judges the login, the HTTP
// bank peer is the bank (and, over HTTPS, the receipt server), SignServerPeer the 1005 signer.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "peers/HttpBankPeer.h"
#include "peers/HttpsTestPeers.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

const std::string kCanary = "CANARY-4b8e";
// The back end's login message. Its KPXDATA block must be gone from the wire, and the password
// carries the marker the logs are searched for. kCanary has to stand above it, as these constants
// are set up in order of definition.
const std::string kLogin = "<NBCBEBankData><KPXDATA/><op>login</op><pwd>" + kCanary + "</pwd></NBCBEBankData>";
const std::string kDecl = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// What the back end answers for one login: DCLGNPCK supplies the message in Base64, DCLGNPAR
// judges the bank's reply. CountCode on DCLGNPCK therefore counts logins.
std::string LoginScript() {
    return "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(kLogin) +
           "\nDCLGNPCKZ.INSSEQ=7\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n";
}

int CountCode(const BankDriver& driver, const std::string& code) {
    int n = 0;
    for (const auto& exchange : driver.BackEndExchanges()) n += exchange.code == code ? 1 : 0;
    return n;
}

// Login and business go to the same path by POST, so the body has to tell them apart.
bool IsLogin(const HttpRequest& r) { return r.body.find("<op>login</op>") != std::string::npos; }

class NbbBankTest : public ::testing::Test {
protected:
    void Start(const std::string& more = "") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        ASSERT_NE(0, signer.Port()) << signer.Error();
        signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data>SIG==</signed_data></msg>");
        // The two login answers differ in their session id, so a later request shows which login
        // it belongs to. The rule added first wins: a test that adds its own before calling Start
        // takes precedence over these.
        bank.RouteWhen(IsLogin, {HttpBankPeer::Ok("<r><sessionId>S9</sessionId><m>" + kCanary + "</m></r>"),
                                 HttpBankPeer::Ok("<r><sessionId>S10</sessionId></r>")});
        bank.Route("POST", "/nbb", {HttpBankPeer::Ok("<r>\xE5\xA5\xBD</r>")});  // UTF-8
        std::string script;
        for (int i = 0; i < 4; ++i) script += LoginScript();
        driver.ScriptBackEnd(script);
        std::string init = "CMDSTR=/nbb ;SIGNPT=" + std::to_string(signer.Port());
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("NBB", "A", bank.Port(), init)).result);
    }
    BankRun Business(const std::string& body = "<q/>") {
        return driver.Request("TRSCOD=QRY", "<NBCBEBankData>" + body + "</NBCBEBankData>");
    }
    // The driver is declared last and so destroyed first, while bank and signer still exist.
    HttpBankPeer bank;
    SignServerPeer signer;
    BankDriver driver;
};

TEST_F(NbbBankTest, FirstRequestLogsInAndTheWireCarriesSessionAndSignature) {
    Start();
    const BankRun run = driver.Request(
        "TRSCOD=PAY",
        "<?xml version=\"1.0\" encoding=\"GBK\"?><NBCBEBankData><sessionId>OLD</sessionId><head><sig>old</sig>"
        "<t>中</t></head><KPXDATA><SIGNFLAG>1</SIGNFLAG><SIGNDATA>data</SIGNDATA><SIGNPATH>NBCBEBankData/head/sig"
        "</SIGNPATH></KPXDATA></NBCBEBankData>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<r>好</r>", run.answer);
    const std::vector<HttpRequest> got = bank.Requests();
    // Login first, then the business message. With no session yet, the login carries sessionId -1.
    ASSERT_EQ(2u, got.size());
    EXPECT_EQ(kDecl + "<NBCBEBankData><op>login</op><pwd>" + kCanary + "</pwd><sessionId>-1</sessionId></NBCBEBankData>",
              got[0].body);
    // The old sessionId and sig are taken out and the new ones added as the last child of their
    // parent, so sig now follows t. The GBK declaration gives way to UTF-8, and 中 is sent as three
    // bytes.
    EXPECT_EQ(kDecl + "<NBCBEBankData><head><t>\xE4\xB8\xAD</t><sig>SIG==</sig></head><sessionId>S9</sessionId>"
                      "</NBCBEBankData>",
              got[1].body);
    const std::vector<std::string> signs = signer.Requests();
    ASSERT_EQ(1u, signs.size());
    EXPECT_EQ(0u, signs[0].find("<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n"));
    EXPECT_NE(std::string::npos, signs[0].find("<msg_id>1005</msg_id>"));
    EXPECT_NE(std::string::npos, signs[0].find("<origin_data_len>4</origin_data_len>\r\n<origin_data>data</origin_data>"));
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    // GoogleTest evaluates the streamed part just when the check fails, so front() does not run on
    // an empty list.
    EXPECT_TRUE(driver.LogsWith(kCanary).empty()) << driver.LogsWith(kCanary).front();
}

TEST_F(NbbBankTest, DefaultSignPathAndNoControlBlock) {
    Start();
    // With no SIGNPATH the signature goes to signData under the root. It ends up behind sessionId,
    // as the old signData is dropped and a new one added after the session.
    ASSERT_EQ(0, Business("<signData>x</signData><KPXDATA><SIGNFLAG>1</SIGNFLAG><SIGNDATA>d</SIGNDATA></KPXDATA>").result);
    EXPECT_EQ(kDecl + "<NBCBEBankData><sessionId>S9</sessionId><signData>SIG==</signData></NBCBEBankData>",
              bank.LastRequest().body);
    // No control block means no signature, yet the session id is still added; the signer's count
    // stays at 1.
    ASSERT_EQ(0, Business("<a/>").result);
    EXPECT_EQ(kDecl + "<NBCBEBankData><a/><sessionId>S9</sessionId></NBCBEBankData>", bank.LastRequest().body);
    EXPECT_EQ(1u, signer.Requests().size());
}

struct IdleRow {
    const char* outtim;
    std::int64_t seconds;
    bool relogin;
};
// GoogleTest finds this through argument-dependent lookup, so it must stay in IdleRow's namespace;
// without it a failing row is shown as raw bytes.
void PrintTo(const IdleRow& row, std::ostream* os) { *os << row.outtim << "/" << row.seconds; }
class NbbIdleTest : public NbbBankTest, public ::testing::WithParamInterface<IdleRow> {};

TEST_P(NbbIdleTest, IdleLimitIsOuttimMinutesAtMostTen) {
    Start(std::string("OUTTIM=") + GetParam().outtim);
    ASSERT_EQ(0, Business().result);
    // Moves the driver's clock ahead instead of waiting. The limit is inclusive: with OUTTIM=5 the
    // session holds at 299 seconds and is renewed at 5 * 60 = 300.
    driver.Clock().SetUnixMillis(driver.Clock().UnixMillis() + GetParam().seconds * 1000);
    ASSERT_EQ(0, Business().result);
    EXPECT_EQ(GetParam().relogin ? 2 : 1, CountCode(driver, "DCLGNPCK"));
    EXPECT_NE(std::string::npos, bank.LastRequest().body.find(GetParam().relogin ? "S10" : "S9"));
}

// OUTTIM=30 would be 1800 seconds but is capped at 600, and an empty value gives the same 600. The
// pairs take the last second before the limit and the limit itself.
INSTANTIATE_TEST_SUITE_P(Rows, NbbIdleTest,
                         ::testing::Values(IdleRow{"30", 599, false}, IdleRow{"30", 600, true},
                                           IdleRow{"5", 299, false}, IdleRow{"5", 300, true},
                                           IdleRow{"", 599, false}, IdleRow{"", 600, true}));

TEST_F(NbbBankTest, OutmsgAnswerLogsInBeforeTheNextRequest) {
    ASSERT_TRUE(bank.Started());
    // Added before Start so that it comes ahead of the general /nbb rule, which would match this
    // request too.
    bank.RouteWhen([](const HttpRequest& r) { return r.body.find("<late/>") != std::string::npos; },
                   {HttpBankPeer::Ok("<r>SESSION TIMEOUT</r>")});
    Start("OUTMSG=SESSION TIMEOUT");
    // The answer that holds the OUTMSG text is still returned as a success; it marks the session
    // as ended, and the login waits for the next request.
    ASSERT_EQ(0, Business("<late/>").result);
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    ASSERT_EQ(0, Business().result);
    EXPECT_EQ(2, CountCode(driver, "DCLGNPCK"));
    // One login clears the mark, so the third request goes out without another.
    ASSERT_EQ(0, Business().result);
    EXPECT_EQ(2, CountCode(driver, "DCLGNPCK"));
}

TEST_F(NbbBankTest, LoginAnswerWithoutASessionIdKeepsTheOldOne) {
    ASSERT_TRUE(bank.Started());
    // Comes before Start's login rule and so replaces its S10 with an answer that holds no session
    // id.
    bank.RouteWhen(IsLogin, {HttpBankPeer::Ok("<r><sessionId>S9</sessionId></r>"), HttpBankPeer::Ok("<r/>")});
    Start();
    ASSERT_EQ(0, driver.Login("LGNNAM=u").result);
    // The login succeeds even so, and S9 stays in use instead of being overwritten with an empty
    // value.
    ASSERT_EQ(0, driver.Login("LGNNAM=u").result);
    ASSERT_EQ(0, Business().result);
    EXPECT_EQ(kDecl + "<NBCBEBankData><q/><sessionId>S9</sessionId></NBCBEBankData>", bank.LastRequest().body);
}

TEST_F(NbbBankTest, SigningFailuresEndTheRequestBeforeTheBank) {
    Start();
    // Gets the login out of the way, since it posts to the bank too and would upset the counts
    // below.
    ASSERT_EQ(0, Business().result);
    const struct {
        const char* answer;
        const char* error;
    } rows[] = {{"<msg><error_no>9</error_no></msg>", "签名失败！"},
                {"<msg><signed_data></signed_data></msg>", "签名失败，签名数据为空！"}};
    // A reply without signed_data and one where it is empty give different errors, and both stop
    // the request before the bank's count moves.
    for (const auto& row : rows) {
        signer.Answer(SignServerPeer::Mode::kWhole, row.answer);
        const std::size_t sent = bank.RequestCount();
        const BankRun run = Business("<KPXDATA><SIGNFLAG>1</SIGNFLAG><SIGNDATA>d</SIGNDATA></KPXDATA>");
        EXPECT_EQ(1, run.result);
        EXPECT_EQ(row.error, run.error);
        EXPECT_EQ(sent, bank.RequestCount());
    }
}

TEST_F(NbbBankTest, MessagesWithoutTheirPlacesEndTheRequestBeforeTheBank) {
    Start();
    ASSERT_EQ(0, Business().result);
    const struct {
        std::string message;
        const char* error;
    } rows[] = {
        {"not xml", "加载XML数据失败"},
        {"<other/>", "请求报文缺少NBCBEBankData节点"},
        {"<NBCBEBankData><KPXDATA><SIGNFLAG>1</SIGNFLAG><SIGNDATA>d</SIGNDATA>"
         "<SIGNPATH>NBCBEBankData/none/sig</SIGNPATH></KPXDATA></NBCBEBankData>",
         "签名位置NBCBEBankData/none/sig不存在"},
    };
    // The rows fail in turn on parsing, on the root node and on the place for the signature. The
    // last path names a parent node that the message does not have, and the error repeats the
    // path.
    for (const auto& row : rows) {
        const std::size_t sent = bank.RequestCount();
        const BankRun run = driver.Request("TRSCOD=QRY", row.message);
        EXPECT_EQ(1, run.result) << row.message;
        EXPECT_EQ(row.error, run.error) << row.message;
        EXPECT_EQ(sent, bank.RequestCount()) << row.message;
    }
}

TEST_F(NbbBankTest, TwoThreadsShareOneSession) {
    Start();
    // Logs in once on this thread. The two workers run their own Init and have to pick up that
    // session.
    ASSERT_EQ(0, Business().result);
    const std::string init = BankDriver::InitText("NBB", "A", bank.Port(), "CMDSTR=/nbb");
    const std::vector<int> results =
        BankDriver::RequestOnThreads(2, init, "TRSCOD=QRY", "<NBCBEBankData><q/></NBCBEBankData>");
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(0, results[1]);
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    for (const HttpRequest& r : bank.Requests()) {
        // The login is left out because it carries -1 in place of a session id.
        if (!IsLogin(r)) {
            EXPECT_NE(std::string::npos, r.body.find("<sessionId>S9</sessionId>")) << r.body;
        }
    }
}

TEST(NbbReceiptTest, ReceiptComesFromTheReceiptServerOverHttps) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    HttpBankPeer receipts(https);
    ASSERT_TRUE(receipts.Started()) << receipts.Error();
    receipts.Route("GET", "/r%201.pdf", {HttpBankPeer::Ok("%PDF-bytes", "application/pdf")});
    receipts.Route("GET", "/gone.pdf", {HttpBankPeer::Status(404, "no")});
    testsupport::ScopedEnv ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    BankDriver driver;
    // DWLCOD is a list split by |, and ELE matches as its second entry. The front end's port can
    // be a mere 1, because the receipt is fetched from DWLDIP and DWLDPT.
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("NBB", "A", 1, "DWLCOD=X|ELE ;DWLDIP=127.0.0.1 ;DWLDPT=" +
                                                                      std::to_string(receipts.Port())))
                     .result);
    auto ask = [&](const std::string& name) {
        return driver.Request("TRSCOD=ELE", "<NBCBEBankData><KPXDATA><BUSETYPE>ELE</BUSETYPE><FILENAME>" + name +
                                                "</FILENAME></KPXDATA></NBCBEBankData>");
    };
    BankRun run = ask("r 1.pdf");
    EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<ERRMSG></ERRMSG>\r\n"
              "<FILENAME>r 1.pdf</FILENAME>\r\n<FILECONT>" + Base64Encode("%PDF-bytes") + "</FILECONT>\r\n</KPXDATA>",
              run.answer);
    EXPECT_EQ(1u, driver.LogsWith("<FILECONT>文件内容过大不显示</FILECONT>").size());
    run = ask("gone.pdf");
    // A failed download gives result 1 and still fills the answer: RETCOD 1, the error text and an
    // empty FILECONT.
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("对端返回失败，状态码404: Not Found", run.error);
    EXPECT_NE(std::string::npos, run.answer.find("<RETCOD>1</RETCOD>\r\n<ERRMSG>对端返回失败，状态码404: Not Found"));
    EXPECT_NE(std::string::npos, run.answer.find("<FILECONT></FILECONT>"));
    run = ask("../x");
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("发送到对方银行失败,原因:文件名[../x]不合法:含有路径分隔符", run.error);
    // Two requests for three calls: the name with a path separator is refused before anything is
    // sent.
    EXPECT_EQ(2u, receipts.RequestCount());
}

// The receipt's GET over HTTPS to its own server leaves the front end's settings alone.
TEST_F(NbbBankTest, BusinessAfterAReceiptStillPostsToTheFrontEnd) {
    HttpsTestPeers https;
    ASSERT_EQ("", https.Error());
    HttpBankPeer receipts(https);
    ASSERT_TRUE(receipts.Started()) << receipts.Error();
    receipts.Route("GET", "/r.pdf", {HttpBankPeer::Ok("%PDF-bytes", "application/pdf")});
    testsupport::ScopedEnv ca("NORVABANK_CA_FILE", https.CaFile().c_str());
    Start("DWLCOD=ELE ;DWLDIP=127.0.0.1 ;DWLDPT=" + std::to_string(receipts.Port()));
    const BankRun receipt = driver.Request(
        "TRSCOD=ELE", "<NBCBEBankData><KPXDATA><BUSETYPE>ELE</BUSETYPE><FILENAME>r.pdf</FILENAME></KPXDATA></NBCBEBankData>");
    ASSERT_EQ(0, receipt.result) << receipt.error;
    const BankRun run = Business();
    EXPECT_EQ(0, run.result) << run.error;
    // The last request is looked at rather than a count, because a login may go to the bank as
    // well. Method and path would differ if the receipt's GET settings had stayed in force.
    const HttpRequest last = bank.LastRequest();
    EXPECT_EQ("POST", last.method);
    EXPECT_EQ("/nbb", last.target);
    EXPECT_EQ(1u, receipts.RequestCount());
}

}  // namespace
