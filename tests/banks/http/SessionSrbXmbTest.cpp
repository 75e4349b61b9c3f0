// The session adapters SRB and XMB through the exported functions: the sample back end builds
// and judges the login messages, the HTTP bank peer is the bank (and XMB's signing server), and
// the driver's fake clock moves the idle time on.
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "foundation/Base64.h"
#include "peers/HttpBankPeer.h"
#include "support/BankDriver.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;
using testsupport::BankDriver;
using testsupport::BankRun;

// Placed in both the login message and the login answer, so a single search of the log catches a
// leak in either direction, while the expected login bodies still need it to arrive at the bank
// unchanged.
const std::string kCanary = "CANARY-5d21";

// Scripts one whole login: DCLGNPCK hands over the message in Base64, and DCLGNPAR gives the
// verdict on the bank's answer. A retcod of "0" accepts the login; "1" refuses it, and errmsg then
// becomes part of the error the caller sees. Join several results for several logins.
std::string LoginScript(const std::string& message, const std::string& retcod = "0",
                        const std::string& errmsg = "") {
    return "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(message) +
           "\nDCLGNPCKZ.INSSEQ=7\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=" + retcod +
           "\nDCLGNPARZ.ERRMSG=" + errmsg + "\n";
}

// Serves as the login counter, because building a login message takes one DCLGNPCK exchange. A
// logout asks for its message through the same code, so the count equals logins only in tests that
// don't log out.
int CountCode(const BankDriver& driver, const std::string& code) {
    int n = 0;
    for (const auto& exchange : driver.BackEndExchanges()) n += exchange.code == code ? 1 : 0;
    return n;
}

// Moves the fake clock relative to its present value, so calls add up: 300 and then 600 leave it
// 900 seconds on, with no real waiting.
void AdvanceSeconds(BankDriver& driver, std::int64_t seconds) {
    driver.Clock().SetUnixMillis(driver.Clock().UnixMillis() + seconds * 1000);
}

bool BodyHas(const HttpRequest& r, const std::string& part) { return r.body.find(part) != std::string::npos; }

// ---------------------------------------------------------------- SRB

const std::string kSrbLogin = "<request><head><op>login</op><pwd>" + kCanary + "</pwd></head></request>";
// The test messages are written without a declaration, yet the expected bodies start with this
// one. The CRLF belongs to it, as the bodies are compared byte for byte.
const std::string kSrbDecl = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";

class SrbSessionTest : public ::testing::Test {
protected:
    // Called by each test instead of a SetUp, because tests differ in init items and login script,
    // and some must add bank routes ahead of the ones made here.
    void Start(const std::string& more = "", const std::string& script = "") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // Logins go to /srb as well, so this narrower route has to come before the general one.
        // The two answers are given in turn: S1 marks a request sent under the first login, S2 one
        // sent after a re-login.
        bank.RouteWhen([](const HttpRequest& r) { return BodyHas(r, "<op>login</op>"); },
                       {HttpBankPeer::Ok("<response><session_id>S1</session_id><m>" + kCanary + "</m></response>"),
                        HttpBankPeer::Ok("<response><session_id>S2</session_id></response>")});
        bank.Route("POST", "/srb", {HttpBankPeer::Ok("<response><r>好</r></response>")});
        // Two logins by default, enough for the first one and one re-login after the idle limit.
        driver.ScriptBackEnd(script.empty() ? LoginScript(kSrbLogin) + LoginScript(kSrbLogin) : script);
        std::string init = "CMDSTR=/srb";
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("SRB", "N", bank.Port(), init)).result);
    }
    // Members are destroyed in reverse order, so the driver goes first, while the bank it talks to
    // still exists.
    HttpBankPeer bank;
    BankDriver driver;
};

TEST_F(SrbSessionTest, FirstRequestLogsInAndCarriesTheSessionIdLast) {
    Start();
    // A stale session_id gives way; the URLPARAM of this request, not the login's, goes on the path.
    const BankRun run = driver.Request(
        "TRSCOD=QRY", "<request><head><session_id>OLD</session_id><t>中</t></head><KPXDATA><URLPARAM>?a=1"
                      "</URLPARAM></KPXDATA></request>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<response><r>好</r></response>", run.answer);
    const std::vector<HttpRequest> got = bank.Requests();
    ASSERT_EQ(2u, got.size());
    // The login message has no session_id of its own; an empty one is appended as the last child
    // of head.
    EXPECT_EQ(kSrbDecl + "<request><head><op>login</op><pwd>" + kCanary + "</pwd><session_id/></head></request>",
              got[0].body);
    // CMDSTR "/srb" plus the URLPARAM text "?a=1" makes the target. The element itself stays in
    // the body, as the next check shows.
    EXPECT_EQ("/srb?a=1", got[1].target);
    // OLD is removed rather than overwritten in place: S1 stands after the t element, at the end
    // of head. The escaped bytes are 中 in UTF-8, which pins the encoding on the wire.
    EXPECT_EQ(kSrbDecl + "<request><head><t>\xE4\xB8\xAD</t><session_id>S1</session_id></head><KPXDATA>"
                         "<URLPARAM>?a=1</URLPARAM></KPXDATA></request>",
              got[1].body);
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    // The streamed front() is evaluated only when the expectation fails, that is when the list has
    // an element.
    EXPECT_TRUE(driver.LogsWith(kCanary).empty()) << driver.LogsWith(kCanary).front();
    EXPECT_LE(3u, driver.LogsWith("登录报文日志中不显示(").size());
}

// One idle case: the OUTTIM text as configured, the seconds without traffic, and whether the next
// request must log in again.
struct SrbIdleRow {
    const char* outtim;
    std::int64_t idleSeconds;
    bool relogin;
};
// GoogleTest finds this by argument lookup and shows a failing row as, for example, "45/1799"
// instead of raw bytes.
void PrintTo(const SrbIdleRow& row, std::ostream* os) { *os << row.outtim << "/" << row.idleSeconds; }

class SrbIdleTest : public SrbSessionTest, public ::testing::WithParamInterface<SrbIdleRow> {};

// The first request logs in and stores S1. After the idle time the second one either still carries
// S1 with one login counted, or S2 with two.
TEST_P(SrbIdleTest, IdleLimitIsOuttimMinutesAtMostThirty) {
    Start(std::string("OUTTIM=") + GetParam().outtim);
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", "<request><head/></request>").result);
    ASSERT_EQ(1, CountCode(driver, "DCLGNPCK"));
    AdvanceSeconds(driver, GetParam().idleSeconds);
    const BankRun run = driver.Request("TRSCOD=QRY", "<request><head/></request>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(GetParam().relogin ? 2 : 1, CountCode(driver, "DCLGNPCK"));
    EXPECT_TRUE(BodyHas(bank.LastRequest(), GetParam().relogin ? "<session_id>S2</session_id>"
                                                                : "<session_id>S1</session_id>"));
}

// Reaching the limit is enough to expire. "45" is cut to 30 minutes, so 1799 seconds keep the
// session and 1800 end it; "10" turns at 600. An empty value still holds at 1799, while "0" and
// "x" force a login even with no time passed.
INSTANTIATE_TEST_SUITE_P(Rows, SrbIdleTest,
                         ::testing::Values(SrbIdleRow{"45", 1799, false}, SrbIdleRow{"45", 1800, true},
                                           SrbIdleRow{"10", 599, false}, SrbIdleRow{"10", 600, true},
                                           SrbIdleRow{"", 1799, false}, SrbIdleRow{"0", 0, true},
                                           SrbIdleRow{"x", 0, true}));

TEST_F(SrbSessionTest, AnswersWithoutASessionIdKeepTheStoredOne) {
    ASSERT_TRUE(bank.Started());
    // Tried before Start's route: the business answers in turn.
    bank.RouteWhen([](const HttpRequest& r) { return r.path == "/srb" && !BodyHas(r, "<op>login</op>"); },
                   {HttpBankPeer::Ok("<r><session_id></session_id></r>"),
                    HttpBankPeer::Ok("<r></session_id>X<session_id></r>"), HttpBankPeer::Ok("<r>plain</r>")});
    Start();
    for (const char* answer : {"<r><session_id></session_id></r>", "<r></session_id>X<session_id></r>",
                               "<r>plain</r>"}) {
        const BankRun run = driver.Request("TRSCOD=QRY", "<request><head/></request>");
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ(answer, run.answer);
        EXPECT_TRUE(BodyHas(bank.LastRequest(), "<session_id>S1</session_id>")) << answer;
    }
}

TEST_F(SrbSessionTest, LogoutCarriesTheSessionAndLoginAnEmptyOne) {
    const std::string logout = "<request><head><op>logout</op></head></request>";
    // The order matters: the back end is asked for the logout message between the two login
    // messages.
    Start("", LoginScript(kSrbLogin) + LoginScript(logout) + LoginScript(kSrbLogin));
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", "<request><head/></request>").result);
    char err[256] = {};
    ASSERT_EQ(0, ::Logout(err, sizeof err)) << err;
    EXPECT_EQ(kSrbDecl + "<request><head><op>logout</op><session_id>S1</session_id></head></request>",
              bank.LastRequest().body);
    const BankRun login = driver.Login("LGNPWD=p");
    ASSERT_EQ(0, login.result) << login.error;
    // S1 was stored before the logout, so the empty element shows that a new login doesn't carry
    // the old id.
    EXPECT_TRUE(BodyHas(bank.LastRequest(), "<session_id/>"));
}

TEST_F(SrbSessionTest, FailuresEachWithTheirText) {
    // The first login succeeds and the second is refused, which the last part of the test relies
    // on.
    Start("", LoginScript(kSrbLogin) + LoginScript(kSrbLogin, "1", "密码错"));
    // An empty message reports the missing head node, not the XML loading error that "not xml"
    // gets.
    const struct {
        const char* message;
        const char* error;
    } cases[] = {
        {"not xml", "加载XML数据失败"},
        {"<request><body/></request>", "请求报文缺少request/head节点"},
        {"", "请求报文缺少request/head节点"},
    };
    for (const auto& c : cases) {
        const BankRun run = driver.Request("TRSCOD=QRY", c.message);
        EXPECT_EQ(1, run.result) << c.message;
        EXPECT_EQ(c.error, run.error) << c.message;
        EXPECT_EQ("(null)", run.answer);
    }
    // The first case logged in; a refused re-login ends the request before it is sent.
    AdvanceSeconds(driver, 1800);
    const std::size_t sent = bank.RequestCount();
    const BankRun run = driver.Request("TRSCOD=QRY", "<request><head/></request>");
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("登录银行失败:密码错", run.error);
    // Exactly one more request reached the bank, the login; the business message was held back.
    EXPECT_EQ(sent + 1, bank.RequestCount());
    EXPECT_TRUE(BodyHas(bank.LastRequest(), "<op>login</op>"));
}

TEST_F(SrbSessionTest, TwoThreadsShareOneSession) {
    Start();
    // Logging in before the threads start leaves a stored session for them to find, so any further
    // DCLGNPCK would mean a thread didn't share it.
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", "<request><head/></request>").result);
    const std::string init = BankDriver::InitText("SRB", "N", bank.Port(), "CMDSTR=/srb");
    const std::vector<int> results =
        BankDriver::RequestOnThreads(2, init, "TRSCOD=QRY", "<request><head/></request>");
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(0, results[1]);
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    for (const HttpRequest& r : bank.Requests()) {
        if (!BodyHas(r, "<op>login</op>")) {
            EXPECT_TRUE(BodyHas(r, "<session_id>S1</session_id>")) << r.body;
        }
    }
}

// ---------------------------------------------------------------- XMB

const std::string kXmbLogin = "sessionId|LOGIN|" + kCanary + "|#";

class XmbSessionTest : public ::testing::Test {
protected:
    // The session id is the login answer's text before the first bar: "S123|0000|ok|#" gives S123.
    // Tests pass another loginAnswer to try an answer without that shape.
    void Start(const std::string& more = "", const std::string& loginAnswer = "S123|0000|ok|#") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        ASSERT_TRUE(signer.Started()) << signer.Error();
        bank.RouteWhen([](const HttpRequest& r) { return BodyHas(r, "|LOGIN|"); }, {HttpBankPeer::Ok(loginAnswer)});
        bank.Route("POST", "/xmb", {HttpBankPeer::Ok("0|0000|成功|#")});
        signer.Route("POST", "/", {HttpBankPeer::Ok("<r><result>0</result><sign>SIG</sign></r>")});
        // Four logins are scripted because the idle and time-out tests go through as many as
        // three.
        driver.ScriptBackEnd(LoginScript(kXmbLogin) + LoginScript(kXmbLogin) + LoginScript(kXmbLogin) +
                             LoginScript(kXmbLogin));
        // SIGNPT points signing at the second peer, and SIGTYP turns up as the Content-Type of the
        // signing request.
        std::string init = "CMDSTR=/xmb ;SIGTYP=text/plain ;SIGNPT=" + std::to_string(signer.Port());
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("XMB", "N", bank.Port(), init)).result);
    }
    BankRun Business(const std::string& message = "sessionId|Q|#") { return driver.Request("TRSCOD=QRY", message); }

    HttpBankPeer bank;
    HttpBankPeer signer;
    BankDriver driver;
};

// Only a sessionId at the very start is replaced, even without a bar after it: "sessionIdQ"
// becomes "S123Q", while "x|sessionId" stays. The first "sign=true|" is cut out, and everything
// after the first "#" is sent for signing and replaced by SIG. In the second row the later marker
// is therefore plain data.
TEST_F(XmbSessionTest, SessionIdAndSignatureGoIntoTheFrame) {
    Start();
    const struct {
        const char* message;
        const char* wire;
        const char* signed_;  // what the signer got; null: not asked
    } rows[] = {
        {"sessionId|A|B|sign=true|#DATA", "S123|A|B|#SIG", "DATA"},
        {"x|sessionId|sign=true|#D1|sign=true|#D2", "x|sessionId|#SIG", "D1|sign=true|#D2"},
        {"sessionIdQ|中|#", "S123Q|中|#", nullptr},
    };
    for (const auto& row : rows) {
        const std::size_t signs = signer.RequestCount();
        const BankRun run = Business(row.message);
        ASSERT_EQ(0, run.result) << run.error;
        EXPECT_EQ("0|0000|成功|#", run.answer);
        EXPECT_EQ(row.wire, bank.LastRequest().body) << row.message;
        if (row.signed_) {
            ASSERT_EQ(signs + 1, signer.RequestCount()) << row.message;
            const HttpRequest sign = signer.LastRequest();
            EXPECT_EQ(row.signed_, sign.body);
            EXPECT_EQ("/", sign.target);
            EXPECT_EQ("text/plain", sign.Header("Content-Type"));
        } else {
            EXPECT_EQ(signs, signer.RequestCount()) << row.message;
        }
    }
    const std::vector<HttpRequest> got = bank.Requests();
    // One login and the three rows.
    ASSERT_EQ(4u, got.size());
    // With no session yet, the login's own sessionId placeholder becomes -1.
    EXPECT_EQ("-1|LOGIN|" + kCanary + "|#", got[0].body);
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    EXPECT_TRUE(driver.LogsWith(kCanary).empty()) << driver.LogsWith(kCanary).front();
}

// Here OUTTIM is in seconds, unlike the SRB rows, where it is in minutes.
struct XmbIdleRow {
    const char* outtim;
    std::int64_t idleSeconds;
    bool relogin;
};
void PrintTo(const XmbIdleRow& row, std::ostream* os) { *os << row.outtim << "/" << row.idleSeconds; }

class XmbIdleTest : public XmbSessionTest, public ::testing::WithParamInterface<XmbIdleRow> {};

TEST_P(XmbIdleTest, IdleSecondsCountFromTheLastGoodExchange) {
    Start(std::string("OUTTIM=") + GetParam().outtim);
    ASSERT_EQ(0, Business().result);
    AdvanceSeconds(driver, 300);
    ASSERT_EQ(0, Business().result);  // renews the session: the limit counts from here
    // Counted after the second request because with "0" or "-1" that request logs in again itself;
    // only the third one is under test.
    const int logins = CountCode(driver, "DCLGNPCK");
    AdvanceSeconds(driver, GetParam().idleSeconds);
    const BankRun run = Business();
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(logins + (GetParam().relogin ? 1 : 0), CountCode(driver, "DCLGNPCK"));
}

// The session survives the limit itself and ends one second later: 600 holds, 601 doesn't, and an
// empty value acts as 600. In that 600 row the login is already 900 seconds old, so counting from
// it would fail. "-1" logs in again even at zero idle time.
INSTANTIATE_TEST_SUITE_P(Rows, XmbIdleTest,
                         ::testing::Values(XmbIdleRow{"", 600, false}, XmbIdleRow{"", 601, true},
                                           XmbIdleRow{"900", 900, false}, XmbIdleRow{"900", 901, true},
                                           XmbIdleRow{"0", 0, false}, XmbIdleRow{"0", 1, true},
                                           XmbIdleRow{"-1", 0, true}));

// A time-out answer is passed on unchanged with result 0, and the request isn't repeated. It only
// marks the session, so the login falls to the request after it. Both answers count, although
// their first field and wording differ.
TEST_F(XmbSessionTest, TimeOutAnswerReachesTheHostAndTheNextRequestLogsIn) {
    const char* const answers[] = {"-1|EBLN0000|会话超时|#", "x-1|EBLN0000|会话已超时，请重新登录|#"};
    ASSERT_TRUE(bank.Started());
    bank.RouteWhen([](const HttpRequest& r) { return BodyHas(r, "|T|"); },
                   {HttpBankPeer::Ok(answers[0]), HttpBankPeer::Ok(answers[1])});
    Start();
    ASSERT_EQ(0, Business().result);
    for (const char* answer : answers) {
        const BankRun timedOut = Business("sessionId|T|#");
        ASSERT_EQ(0, timedOut.result) << timedOut.error;
        EXPECT_EQ(answer, timedOut.answer);
        // Taken after the timed-out exchange, so the extra login can only come from the following
        // request.
        const int logins = CountCode(driver, "DCLGNPCK");
        ASSERT_EQ(0, Business().result);
        EXPECT_EQ(logins + 1, CountCode(driver, "DCLGNPCK")) << answer;
        // The login cleared the mark.
        ASSERT_EQ(0, Business().result);
        EXPECT_EQ(logins + 1, CountCode(driver, "DCLGNPCK")) << answer;
    }
}

// The login still counts as done, since the back end accepts it; later frames just carry -1 in
// place of an id.
TEST_F(XmbSessionTest, LoginAnswerWithoutABarLeavesMinusOne) {
    Start("", "refused");
    ASSERT_EQ(0, Business("sessionId|Q|#").result);
    EXPECT_EQ("-1|Q|#", bank.LastRequest().body);
}

TEST_F(XmbSessionTest, SigningFailuresEndTheRequestBeforeTheBank) {
    // A null error means only that some text must be given, as for the dropped connection. A
    // non-zero result is reported together with the signer's TITLE.
    const struct {
        HttpBankPeer::Answer answer;
        const char* error;
    } rows[] = {
        {HttpBankPeer::Ok("<r><result>1</result><TITLE>证书过期</TITLE></r>"), "签名失败，返回result = 1，证书过期"},
        {HttpBankPeer::Ok("<r><result>0</result><sign></sign></r>"), "签名失败，签名数据为空！"},
        {HttpBankPeer::HangUp(), nullptr},
    };
    Start();
    // Logs in beforehand, so that no login adds to the bank's request count inside the loop.
    ASSERT_EQ(0, Business().result);
    for (const auto& row : rows) {
        // Start's route would otherwise remain and could still hand out a good signature.
        signer.Clear();
        signer.Route("POST", "/", {row.answer});
        const std::size_t sent = bank.RequestCount();
        const BankRun run = Business("sessionId|A|sign=true|#D");
        EXPECT_EQ(1, run.result);
        if (row.error) {
            EXPECT_EQ(row.error, run.error);
        } else {
            EXPECT_FALSE(run.error.empty());
        }
        EXPECT_EQ(sent, bank.RequestCount());
    }
}

TEST_F(XmbSessionTest, TwoThreadsShareOneSession) {
    Start();
    ASSERT_EQ(0, Business().result);
    const std::string init =
        BankDriver::InitText("XMB", "N", bank.Port(), "CMDSTR=/xmb ;SIGNPT=" + std::to_string(signer.Port()));
    const std::vector<int> results =
        BankDriver::RequestOnThreads(2, init, "TRSCOD=QRY", "sessionId|Q|#");
    EXPECT_EQ(0, results[0]);
    EXPECT_EQ(0, results[1]);
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    // Covers the request made before the threads as well as theirs: each must carry the id from
    // the single login.
    for (const HttpRequest& r : bank.Requests()) {
        if (!BodyHas(r, "|LOGIN|")) {
            EXPECT_EQ("S123|Q|#", r.body);
        }
    }
}

}  // namespace
