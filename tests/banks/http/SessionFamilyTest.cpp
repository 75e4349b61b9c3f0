// The session adapters HFB, BBJ, BSH and GZB through the exported functions: the sample back end
// builds and reads the login messages, the HTTP bank peer is the bank, SignServerPeer the
// signing server or INFOSEC front, and the driver's fake clock moves the idle time on.
#include <gtest/gtest.h>

#include <cerrno>
#include <future>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/SystemInfo.h"
#include "peers/HttpBankPeer.h"
#include "peers/SignServerPeer.h"
#include "support/BankDriver.h"
#include "support/ClosedPort.h"

namespace {

using peers::HttpBankPeer;
using peers::HttpRequest;

using testsupport::BankDriver;
using testsupport::BankRun;

// Put into passwords, login messages and bank answers. If it turns up in a log line, login content
// was written to the log.
const std::string kCanary = "CANARY-7f3e";

// Back-end answers of one session login: the bank's login message, then the verdict.
std::string LoginScript(const std::string& message, const std::string& retcod = "0",
                        const std::string& errmsg = "") {
    // The script is read line by line as key=value, so the message goes in as Base64, which keeps
    // XML of any shape on one line. The adapter has to decode it before sending it to the bank.
    std::string script = "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(message) +
                         "\nDCLGNPCKZ.INSSEQ=7\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\n";
    // "-" leaves the RETCOD line out altogether, while an empty string writes the key with no
    // value. HfbRetcodTest needs both cases.
    if (retcod != "-") script += "DCLGNPARZ.RETCOD=" + retcod + "\n";
    script += "DCLGNPARZ.ERRMSG=" + errmsg + "\n";
    return script;
}

// A login asks the back end for its message with DCLGNPCK, so counting that code counts logins: 1
// means the session was reused, 2 that a request logged in again.
int CountCode(const BankDriver& driver, const std::string& code) {
    int n = 0;
    for (const auto& exchange : driver.BackEndExchanges()) n += exchange.code == code ? 1 : 0;
    return n;
}

// Returns the first such document, or an empty one when the bank's answer never reached the back
// end. Callers search it for text, so the empty result makes their check fail.
std::string ParDocument(const BankDriver& driver) {
    for (const auto& exchange : driver.BackEndExchanges()) {
        if (exchange.code == "DCLGNPAR") return exchange.document;
    }
    return "";
}

// Sets the driver's fake clock forward, so idle times pass without waiting. Minutes may be
// fractions: 0.05 becomes 3000 ms.
void AdvanceMinutes(BankDriver& driver, double minutes) {
    driver.Clock().SetUnixMillis(driver.Clock().UnixMillis() + static_cast<std::int64_t>(minutes * 60000));
}

// Counts the lines instead of reading one value, so a header sent twice is noticed. Only the
// request's names are lowered; the name passed in has to be lower case already.
int HeaderCount(const HttpRequest& request, const std::string& name) {
    int n = 0;
    for (const auto& header : request.headers) {
        std::string lower = header.first;
        // std::tolower is undefined for negative values, which a plain char can hold, hence the
        // detour through unsigned char.
        for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        n += lower == name ? 1 : 0;
    }
    return n;
}

// The message after << is evaluated only when the check fails, so front() is not called on an
// empty list.
void ExpectNoCanaryInLogs(const BankDriver& driver) {
    EXPECT_TRUE(driver.LogsWith(kCanary).empty()) << driver.LogsWith(kCanary).front();
}

// A second host thread of the same bank type: Init with its own init text, the requests in turn,
// Release. firstDone, when given, is set once the first request has run. Results are read
// after Join().
struct HostThread {
    // The texts are captured by value and may be temporaries of the caller. The lambda also keeps
    // this and firstDone, so the object must stay in place and the promise alive until Join().
    // Destroying the object without Join() would end the program, as std::thread does when still
    // joinable.
    HostThread(const std::string& init, const std::string& header, const std::vector<std::string>& messages,
               std::promise<void>* firstDone = nullptr)
        : thread([this, init, header, messages, firstDone] {
              char err[512] = {};
              // Init runs on the new thread itself, because the interface is initialised per
              // thread.
              initResult = ::Init(init.c_str(), nullptr, 0, 0, err, sizeof err);
              initError = err;
              // A failed Init skips the requests and leaves runs empty, so callers check
              // initResult and the number of runs before trusting a loop over them.
              for (std::size_t i = 0; initResult == 0 && i < messages.size(); ++i) {
                  BankRun run;
                  char text[512] = {};
                  char* out = nullptr;
                  run.result = ::Request(header.c_str(), messages[i].c_str(), &out, text, sizeof text);
                  // A null answer is stored as "(null)", so a test can tell it from an empty
                  // answer and no string is built from a null pointer.
                  run.answer = out ? out : "(null)";
                  run.error = text;
                  ::FreeBuffer(out);
                  runs.push_back(run);
                  // A promise may be set once only; a second set_value would throw. Hence just the
                  // first request sets it.
                  if (i == 0 && firstDone) firstDone->set_value();
              }
              // Covers a failed Init or an empty message list. Without it, a test waiting on the
              // future would hang; since runs is empty here, the loop cannot have set the promise
              // already.
              if (runs.empty() && firstDone) firstDone->set_value();
              ::Release();
          }) {}
    // Joining also makes the thread's writes to the result fields visible to the caller.
    void Join() { thread.join(); }

    int initResult = -1;
    std::string initError;
    std::vector<BankRun> runs;
    std::thread thread;  // last: starts once the fields above exist
};

// ---------------------------------------------------------------- HFB

const std::string kHfbLoginMessage =
    "<HFBankData><KPXDATA><URLPARAM>login</URLPARAM></KPXDATA><pwd>" + kCanary + "</pwd></HFBankData>";
// The address is placed in the XML unescaped, so callers write "&" as "&amp;". URLPARAM names the
// request's target, and the whole KPXDATA block is left out of the body the bank receives.
std::string HfbBusiness(const std::string& url) {
    return "<HFBankData><KPXDATA><URLPARAM>" + url + "</URLPARAM></KPXDATA><q>1</q></HFBankData>";
}

// Each test calls Start itself instead of using SetUp, because the init items, the back-end script
// and the bank's session id differ between tests.
class HfbSessionTest : public ::testing::Test {
protected:
    void Start(const std::string& more = "", const std::string& script = LoginScript(kHfbLoginMessage),
               const std::string& sessionId = "SID1") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // The answer repeats the canary, so logging the bank's login answer is caught as well as
        // logging the message sent.
        bank.Route("POST", "login",
                   {HttpBankPeer::Ok("<r><sessionID>" + sessionId + "</sessionID><m>" + kCanary + "</m></r>")});
        bank.Route("POST", "api", {HttpBankPeer::Ok("<r>ok</r>")});
        driver.ScriptBackEnd(script);
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("HFB", "A", bank.Port(), more)).result);
    }
    HttpBankPeer bank;
    // Declared after the bank, so it is destroyed first, while the peer it talks to still exists.
    BankDriver driver;
};

TEST_F(HfbSessionTest, LoginThenBusinessCarriesTheSessionId) {
    Start();
    const BankRun login = driver.Login("LGNNAM=u ;LGNPWD=" + kCanary);
    ASSERT_EQ(0, login.result) << login.error;
    // The empty dse_sessionId= is a slot the adapter fills with the id from the login answer, and
    // "&amp;" is decoded on the way: the target becomes "api?dse_sessionId=SID1&op=q".
    const BankRun run = driver.Request("TRSCOD=QRY", HfbBusiness("api?dse_sessionId=&amp;op=q"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<r>ok</r>", run.answer);
    const HttpRequest last = bank.LastRequest();
    EXPECT_EQ("api?dse_sessionId=SID1&op=q", last.target);
    // The body has the XML declaration and a line break in front, and the KPXDATA block is gone.
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<HFBankData><q>1</q></HFBankData>", last.body);
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    // The back end judges the bank's answer, so DCLGNPAR must carry it complete and in Base64,
    // session id included.
    EXPECT_NE(std::string::npos, ParDocument(driver).find(Base64Encode("<r><sessionID>SID1</sessionID><m>" +
                                                                      kCanary + "</m></r>")));
    ExpectNoCanaryInLogs(driver);
}

// The signature goes into the element SIGNPATH names (its default "HFBankData/sign/signedData");
// a path whose parent the message lacks fails the request before anything is sent.
TEST_F(HfbSessionTest, SignatureGoesUnderAParentTheMessageHas) {
    SignServerPeer signer;
    signer.SetRequestEnd(SignServerPeer::HttpRequestEnd());
    // Content-Length has to match the body: "<sign>SIG</sign>" is 6 + 3 + 7 = 16 bytes.
    signer.Answer(SignServerPeer::Mode::kWhole,
                  "HTTP/1.1 200 OK\r\nContent-Length: 16\r\nConnection: close\r\n\r\n<sign>SIG</sign>");
    ASSERT_NE(0, signer.Port()) << signer.Error();
    Start("SIGNIP=127.0.0.1 ;SIGNPT=" + std::to_string(signer.Port()));
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const std::string sign = "<SIGNFLAG>1</SIGNFLAG><SIGNDATA>d</SIGNDATA>";
    // SIGNFLAG 1 asks for a signature over SIGNDATA. The message has an empty sign element but no
    // signedData, so the adapter creates the last element of the path itself.
    const BankRun signedRun = driver.Request(
        "TRSCOD=QRY", "<HFBankData><KPXDATA><URLPARAM>api</URLPARAM>" + sign + "</KPXDATA><sign/></HFBankData>");
    ASSERT_EQ(0, signedRun.result) << signedRun.error;
    EXPECT_EQ("<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<HFBankData><sign><signedData>SIG</signedData></sign>"
              "</HFBankData>",
              bank.LastRequest().body);
    // Taken after the good request, so the loop below is measured against what has already been
    // sent and logged.
    const std::size_t sent = bank.RequestCount();
    const std::size_t answers = driver.LogsWith("[Response]").size();
    // The first message has no sign element for the default path. The second has one, but its
    // SIGNPATH goes through x, which is missing, so the existing sign must not be used in its
    // place.
    for (const std::string& message :
         {"<HFBankData><KPXDATA><URLPARAM>api</URLPARAM>" + sign + "</KPXDATA><q/></HFBankData>",
          "<HFBankData><KPXDATA><URLPARAM>api</URLPARAM>" + sign + "<SIGNPATH>HFBankData/x/s</SIGNPATH></KPXDATA>"
          "<sign/></HFBankData>"}) {
        SCOPED_TRACE(message);
        const BankRun run = driver.Request("TRSCOD=QRY", message);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ("预处理业务报文失败。", run.error);
        EXPECT_EQ("(null)", run.answer);
    }
    EXPECT_EQ(sent, bank.RequestCount());
    EXPECT_EQ(answers, driver.LogsWith("[Response]").size()) << "nothing was sent, so no answer is logged";
}

// One row of the idle tests of all four adapters: the time-out item as text, since empty is a case
// of its own, the minutes without traffic, and whether the next request must log in again. The BSH
// test passes the text as SESOUT.
struct IdleRow {
    const char* outtim;
    double idleMinutes;
    bool relogin;
};
void PrintTo(const IdleRow& row, std::ostream* os) { *os << row.outtim << "/" << row.idleMinutes; }

// HfbSessionTest is already a ::testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class HfbIdleTest : public HfbSessionTest, public ::testing::WithParamInterface<IdleRow> {};

TEST_P(HfbIdleTest, IdleTimeOutCappedAtFifteenMinutes) {
    Start(std::string("OUTTIM=") + GetParam().outtim);
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    AdvanceMinutes(driver, GetParam().idleMinutes);
    // The new login happens inside the request, so the caller sees success in both cases and only
    // the back end's count shows the difference.
    const BankRun run = driver.Request("TRSCOD=QRY", HfbBusiness("api?dse_sessionId="));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(GetParam().relogin ? 2 : 1, CountCode(driver, "DCLGNPCK"));
}

// The limit itself counts as expired: with OUTTIM 5, 5 minutes log in again and 4.9 do not. 30 is
// cut to 15, an empty value also gives 15, and 0 logs in again even with no idle time.
INSTANTIATE_TEST_SUITE_P(Rows, HfbIdleTest,
                         ::testing::Values(IdleRow{"30", 15, true}, IdleRow{"30", 14.9, false},
                                           IdleRow{"5", 5, true}, IdleRow{"5", 4.9, false},
                                           IdleRow{"", 15, true}, IdleRow{"0", 0, true}));

// No login precedes the request, so a session that was not opened counts as expired. Other
// requests would log in by themselves; a password change is refused instead, before anything goes
// to the bank.
TEST_F(HfbSessionTest, ChangePasswordOnAnExpiredSessionIsRefused) {
    Start();
    const BankRun run = driver.Request("TRSCOD=CHANGEPWD", HfbBusiness("api?dse_sessionId="));
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("会话超时，请重新登录后再修改密码", run.error);
    EXPECT_EQ(0u, bank.RequestCount());
}

// The wait is the full LGNSLP and not what is left of it: 3 seconds after the first login the
// second sleeps 7000 ms, not 4000. The first login does not wait, as the zero before it shows.
TEST_F(HfbSessionTest, SecondLoginWithinLgnslpSleepsTheWholeInterval) {
    Start("LGNSLP=7");
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    EXPECT_EQ(0, driver.Clock().Slept());
    AdvanceMinutes(driver, 0.05);  // 3 seconds later
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    EXPECT_EQ(7000, driver.Clock().Slept());
}

// The bank's id is one query value: what it holds cannot add items or end the URL.
TEST_F(HfbSessionTest, TheSessionIdGoesPercentEncoded) {
    // The id holds characters with a meaning in a URL. "#" must arrive as %23, "=" as %3D, "?" as
    // %3F, "/" as %2F and "%" as %25, while the request's own "&op=q" stays a separator.
    Start("", LoginScript(kHfbLoginMessage), "S1#x=1?/%");
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const BankRun run = driver.Request("TRSCOD=QRY", HfbBusiness("api?dse_sessionId=&amp;op=q"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("api?dse_sessionId=S1%23x%3D1%3F%2F%25&op=q", bank.LastRequest().target);
}

TEST_F(HfbSessionTest, LogoutSendsAnEmptyBody) {
    const std::string logout = "<HFBankData><KPXDATA><URLPARAM>logout</URLPARAM></KPXDATA></HFBankData>";
    bank.Route("POST", "logout", {HttpBankPeer::Ok("<r>bye</r>")});
    // The second pair of sections answers the logout's own exchanges, after the first pair has
    // served the login. Its message is the logout text, whose URLPARAM leads to the route above.
    Start("", LoginScript(kHfbLoginMessage) + "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" +
                  Base64Encode(logout) + "\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n");
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    char err[256] = {};
    ASSERT_EQ(0, ::Logout(err, sizeof err)) << err;
    EXPECT_EQ("logout", bank.LastRequest().target);
    // The logout message consists of KPXDATA alone; not even the XML declaration or the empty root
    // element may be sent.
    EXPECT_EQ("", bank.LastRequest().body);
}

struct RetcodRow {
    const char* retcod;
    int result;
};
void PrintTo(const RetcodRow& row, std::ostream* os) { *os << "RETCOD \"" << row.retcod << "\""; }

class HfbRetcodTest : public HfbSessionTest, public ::testing::WithParamInterface<RetcodRow> {};

// The errmsg is "拒绝" in every row, the good ones included, so success must depend on RETCOD and
// not on whether there is an error text.
TEST_P(HfbRetcodTest, OnlyAZeroRetcodLogsIn) {
    Start("", LoginScript(kHfbLoginMessage, GetParam().retcod, "拒绝"));
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(GetParam().result, login.result);
    if (GetParam().result == 1) {
        EXPECT_EQ("登录银行失败:拒绝", login.error);
    }
}

// "00" is zero as a number and logs in. Empty, missing ("-") and non-numeric values must not be
// taken for zero.
INSTANTIATE_TEST_SUITE_P(Rows, HfbRetcodTest,
                         ::testing::Values(RetcodRow{"0", 0}, RetcodRow{"00", 0}, RetcodRow{"", 1},
                                           RetcodRow{"-", 1}, RetcodRow{"X", 1}, RetcodRow{"1", 1}));

// Without a login message from the back end there is nothing to send, so the bank must see no
// request.
TEST_F(HfbSessionTest, BackEndFailureEndsTheLogin) {
    Start("", "[DCLGNPCK]\n!fail=后台拒绝\n");
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ(0u, bank.RequestCount());
}

TEST_F(HfbSessionTest, SessionIdKeptOnlyFromAVerifiedAnswer) {
    SignServerPeer verifier;
    verifier.SetRequestEnd(SignServerPeer::HttpRequestEnd());
    // The verifier answers 1, which refuses the signature; 0 is the good result in
    // ContentTypeIsVefyct. The two spaces after the 18-byte element make up the stated length of
    // 20.
    verifier.Answer(SignServerPeer::Mode::kWhole,
                    "HTTP/1.1 200 OK\r\nContent-Length: 20\r\nConnection: close\r\n\r\n<result>1</result>  ");
    ASSERT_NE(0, verifier.Port());
    ASSERT_TRUE(bank.Started());
    // signMsgBank in the answer is what calls for verification. The session id stands right beside
    // it, so the login has to fail although an id could be read.
    bank.Route("POST", "login",
               {HttpBankPeer::Ok("<r><sessionID>BAD</sessionID><signMsgBank>x</signMsgBank></r>")});
    driver.ScriptBackEnd(LoginScript(kHfbLoginMessage));
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("HFB", "A", bank.Port(),
                                                  "SIGNIP=127.0.0.1 ;SIGNPT=" + std::to_string(verifier.Port())))
                     .result);
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ("返回业务报文处理失败,原因： 验签失败", login.error);
}

// The verification request has VEFYCT as its content type; without one, the connector's default,
// not the bank's CTNTYP.
TEST(HfbVerificationTest, ContentTypeIsVefyct) {
    // A null vefyct leaves the item out of the init text.
    const struct {
        const char* vefyct;  // null: not given
        const char* contentType;
    } rows[] = {{nullptr, "Content-Type: application/xml\r\n"}, {"text/v", "Content-Type: text/v\r\n"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.vefyct ? row.vefyct : "none");
        // The peers and the driver are built anew for each row, so each verifier holds the
        // requests of one login and the init items of one row do not reach the next.
        HttpBankPeer bank;
        ASSERT_TRUE(bank.Started());
        bank.Route("POST", "login",
                   {HttpBankPeer::Ok("<r><sessionID>S</sessionID><signMsgBank>x</signMsgBank></r>")});
        SignServerPeer verifier;
        verifier.SetRequestEnd(SignServerPeer::HttpRequestEnd());
        verifier.Answer(SignServerPeer::Mode::kWhole,
                        "HTTP/1.1 200 OK\r\nContent-Length: 18\r\nConnection: close\r\n\r\n<result>0</result>");
        ASSERT_NE(0, verifier.Port());
        BankDriver driver;
        driver.ScriptBackEnd(LoginScript(kHfbLoginMessage));
        // CTNTYP is set to a value of its own, so a verification request that wrongly took the
        // bank's content type would show it.
        std::string init = "CTNTYP=text/bank ;SIGNIP=127.0.0.1 ;SIGNPT=" + std::to_string(verifier.Port());
        if (row.vefyct) init += std::string(" ;VEFYCT=") + row.vefyct;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("HFB", "A", bank.Port(), init)).result);
        const BankRun login = driver.Login("LGNPWD=p");
        EXPECT_EQ(0, login.result) << login.error;
        ASSERT_EQ(1u, verifier.Requests().size());
        EXPECT_NE(std::string::npos, verifier.Requests()[0].find(row.contentType)) << verifier.Requests()[0];
    }
}

// ---------------------------------------------------------------- GZB

const std::string kGzbLogin = "H|#<GZCBEBankData><KPXDATA><PLAINDAT>" + kCanary +
                              "</PLAINDAT></KPXDATA></GZCBEBankData>";
// "H|#" is a head in front of the XML. The adapter has to keep it and put the session id and a "|"
// before it, giving "SIDG|H|#..." on the wire.
const std::string kGzbBusiness = "H|#<GZCBEBankData><KPXDATA><PLAINDAT>p</PLAINDAT></KPXDATA><q/></GZCBEBankData>";

class GzbSessionTest : public ::testing::Test {
protected:
    // One answer for every request: a login takes the id before "|", the host gets it all.
    void Start(const std::string& more = "", const std::string& loginAnswer = "SIDG|<r>ok</r>") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        ASSERT_NE(0, signer.Port()) << signer.Error();
        signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data>S</signed_data></msg>");
        bank.Route("POST", "/", {HttpBankPeer::Ok(loginAnswer)});
        driver.ScriptBackEnd(LoginScript(kGzbLogin));
        std::string init = "SIGNPT=" + std::to_string(signer.Port());
        // The separator is added only when there are more items, so the init text does not end in
        // an empty one.
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("GZB", "A", bank.Port(), init)).result);
    }
    HttpBankPeer bank;
    SignServerPeer signer;
    BankDriver driver;
};

TEST_F(GzbSessionTest, LoginWireTextThenBusinessWithTheSharedSession) {
    Start();
    const BankRun login = driver.Login("LGNPWD=" + kCanary);
    ASSERT_EQ(0, login.result) << login.error;
    ASSERT_EQ(1u, bank.RequestCount());
    // Before a session exists the id's place is taken by -1. KPXDATA is removed, the signature
    // comes back in under signInfo, and the declaration goes between the "H|#" head and the root
    // element.
    EXPECT_EQ("-1|H|#<?xml version=\"1.0\" encoding=\"GBK\"?>\r\n<GZCBEBankData><signInfo><signed_data>S</signed_data>"
              "</signInfo></GZCBEBankData>",
              bank.LastRequest().body);
    const BankRun run = driver.Request("TRSCOD=QRY", kGzbBusiness);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("SIDG|<r>ok</r>", run.answer);
    EXPECT_EQ(0u, bank.LastRequest().body.find("SIDG|H|#"));
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    ExpectNoCanaryInLogs(driver);
}

// The answer has its "|" but nothing before it; an empty id must fail the login and not be kept as
// a session.
TEST_F(GzbSessionTest, LoginAnswerWithoutSessionIdFails) {
    Start("", "|x");
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ("获取sessionid失败,原因：登录应答报文异常。", login.error);
}

class GzbIdleTest : public GzbSessionTest, public ::testing::WithParamInterface<IdleRow> {};

// The same scheme as for HFB with a limit of ten minutes.
TEST_P(GzbIdleTest, IdleTimeOutCappedAtTenMinutes) {
    Start(std::string("OUTTIM=") + GetParam().outtim);
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    AdvanceMinutes(driver, GetParam().idleMinutes);
    const BankRun run = driver.Request("TRSCOD=QRY", kGzbBusiness);
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(GetParam().relogin ? 2 : 1, CountCode(driver, "DCLGNPCK"));
}

// 20 is cut to 10, so 10 minutes log in again and 9.9 do not; 2 is under the limit and counts as
// given.
INSTANTIATE_TEST_SUITE_P(Rows, GzbIdleTest,
                         ::testing::Values(IdleRow{"20", 10, true}, IdleRow{"20", 9.9, false},
                                           IdleRow{"2", 2, true}, IdleRow{"2", 1.9, false}));

TEST_F(GzbSessionTest, OutmsgMakesTheNextRequestLogInFirst) {
    ASSERT_TRUE(bank.Started());
    // The answers are used in order: the login (SIDG), a business answer holding the OUTMSG text,
    // the second login (SIDH) and the last business answer. Start has one answer for every
    // request, so this test does its own set-up.
    bank.Route("POST", "/", {HttpBankPeer::Ok("SIDG|rest"), HttpBankPeer::Ok("<r>会话超时</r>"),
                             HttpBankPeer::Ok("SIDH|rest"), HttpBankPeer::Ok("<r>ok</r>")});
    signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data>S</signed_data></msg>");
    driver.ScriptBackEnd(LoginScript(kGzbLogin));
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("GZB", "A", bank.Port(),
                                                  "OUTMSG=会话超时 ;SIGNPT=" + std::to_string(signer.Port())))
                     .result);
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    // This request succeeds although its answer holds the time-out text. The text only marks the
    // session as ended, and the new login waits for the next request.
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", kGzbBusiness).result);
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", kGzbBusiness).result);
    EXPECT_EQ(2, CountCode(driver, "DCLGNPCK"));
    EXPECT_EQ(0u, bank.LastRequest().body.find("SIDH|"));
}

TEST_F(GzbSessionTest, UrlparamFollowsCmdstrAlsoAfterARelogin) {
    // The route set by Start is for "/", but here the targets begin with "/gz", so a route that
    // takes any request is added.
    bank.RouteWhen([](const HttpRequest&) { return true; }, {HttpBankPeer::Ok("SIDG|<r>ok</r>")});
    Start("CMDSTR=/gz");
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const std::string business = "H|#<GZCBEBankData><KPXDATA><PLAINDAT>p</PLAINDAT><URLPARAM>?op=q&amp;n=1</URLPARAM>"
                                 "</KPXDATA><q/></GZCBEBankData>";
    BankRun run = driver.Request("TRSCOD=QRY", business);
    ASSERT_EQ(0, run.result) << run.error;
    // No OUTTIM is given here, so ten minutes reach the limit and the next request logs in again.
    AdvanceMinutes(driver, 10);
    run = driver.Request("TRSCOD=QRY", business);
    ASSERT_EQ(0, run.result) << run.error;
    const std::vector<HttpRequest> requests = bank.Requests();
    // Login, request, second login, request.
    ASSERT_EQ(4u, requests.size());
    EXPECT_EQ("/gz", requests[0].target);
    EXPECT_EQ("/gz?op=q&n=1", requests[1].target);
    // The second login is started by a request that has an URLPARAM, yet it must go to the plain
    // CMDSTR; the request's own address has to be back in place afterwards.
    EXPECT_EQ("/gz", requests[2].target);  // the login the idle time asked for
    EXPECT_EQ("/gz?op=q&n=1", requests[3].target);
    EXPECT_EQ(0u, requests[3].body.find("SIDG|H|#"));
    EXPECT_EQ(2, CountCode(driver, "DCLGNPCK"));
}

// A signature element that is present but empty counts as missing, and the unsigned login must not
// reach the bank.
TEST_F(GzbSessionTest, EmptySignatureSendsNothing) {
    ASSERT_TRUE(bank.Started());
    signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data></signed_data></msg>");
    driver.ScriptBackEnd(LoginScript(kGzbLogin));
    ASSERT_EQ(0, driver.Init(BankDriver::InitText("GZB", "A", bank.Port(),
                                                  "SIGNPT=" + std::to_string(signer.Port())))
                     .result);
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ("签名结果缺失", login.error);
    EXPECT_EQ(0u, bank.RequestCount());
}

TEST_F(GzbSessionTest, TwoThreadsShareOneSession) {
    Start();
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const std::string init =
        BankDriver::InitText("GZB", "A", bank.Port(), "SIGNPT=" + std::to_string(signer.Port()));
    // The other thread's adapter finds the bank type's session fresh: no login of its own.
    HostThread first(init, "TRSCOD=QRY", {kGzbBusiness});
    // Joined before the next step, so this thread's single request is judged apart from the
    // parallel part.
    first.Join();
    ASSERT_EQ(0, first.initResult) << first.initError;
    ASSERT_EQ(1u, first.runs.size());
    EXPECT_EQ(0, first.runs[0].result) << first.runs[0].error;
    // Both threads at once.
    HostThread other(init, "TRSCOD=QRY", std::vector<std::string>(4, kGzbBusiness));
    // These requests run on the test's own thread while the other thread sends its four, both with
    // the one session.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(0, driver.Request("TRSCOD=QRY", kGzbBusiness).result);
    other.Join();
    for (const BankRun& run : other.runs) EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(4u, other.runs.size());
    const std::vector<HttpRequest> requests = bank.Requests();
    // One login, one request of the first thread, and four from each of the two threads: 1 + 1 + 4
    // + 4 = 10.
    ASSERT_EQ(10u, requests.size());
    // Starts at 1 because the login at 0 goes out with -1 in place of the id.
    for (std::size_t i = 1; i < requests.size(); ++i) EXPECT_EQ(0u, requests[i].body.find("SIDG|H|#")) << i;
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
}

// ---------------------------------------------------------------- BBJ

const std::string kBbjLogin = "<BCCBEBankData><opReq><opName>login</opName></opReq><p>" + kCanary +
                              "</p></BCCBEBankData>";
// The argument is the content of KPXDATA. Left empty it gives no SIGNFLAG, and the request is then
// signed.
std::string BbjBusiness(const std::string& kpx = "") {
    return "<BCCBEBankData><KPXDATA>" + kpx + "</KPXDATA><opReq><opName>op</opName></opReq></BCCBEBankData>";
}
// Written without a leading "/", as the peer records the target; routes and comparisons have to
// use the same form.
const std::string kServlet = "servlet/com.bccb.inbs.api.servlet.";

class BbjSessionTest : public ::testing::Test {
protected:
    // The default signature has characters that matter in a form body, and a space. "a+b /c=d" has
    // to be sent as "a%2Bb%2Fc%3Dd": the space is dropped, the others are percent-encoded.
    void Start(const std::string& more = "", const std::string& loginAnswer = "SID9|<r><x/></r>",
               const std::string& sign = "a+b /c=d") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        front.SetRequestEnd(SignServerPeer::HttpRequestEnd());
        // One text serves every exchange with the front, since it holds both a good result and a
        // signature.
        front.Answer(SignServerPeer::Mode::kWhole, "<result>0</result><sign>" + sign + "</sign>");
        bank.Route("POST", kServlet + "APISessionReqServlet", {HttpBankPeer::Ok(loginAnswer)});
        bank.Route("POST", kServlet + "APIReqServlet", {HttpBankPeer::Ok("<r>a&amp;b</r>")});
        driver.ScriptBackEnd(LoginScript(kBbjLogin));
        std::string init = "APIHST=api.bank.test ;SIGNPT=" + std::to_string(front.Port());
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("BBJ", "N", bank.Port(), init)).result);
    }
    HttpBankPeer bank;
    SignServerPeer front;
    BankDriver driver;
};

TEST_F(BbjSessionTest, LoginSplitsTheSessionThenPaysWithIt) {
    Start();
    const BankRun login = driver.Login("LGNPWD=" + kCanary);
    ASSERT_EQ(0, login.result) << login.error;
    EXPECT_EQ(kServlet + "APISessionReqServlet?netType=3", bank.LastRequest().target);
    EXPECT_EQ("reqData=a%2Bb%2Fc%3Dd", bank.LastRequest().body);
    // The login answer is cut at the "|": SID9 stays with the adapter as the session id and only
    // the XML after it goes to the back end.
    EXPECT_NE(std::string::npos, ParDocument(driver).find(Base64Encode("<r><x/></r>")));

    const BankRun run = driver.Request("TRSCOD=PAY", BbjBusiness());
    ASSERT_EQ(0, run.result) << run.error;
    // The bank's "&amp;" reaches the host decoded, as "&".
    EXPECT_EQ("<r>a&b</r>", run.answer);
    const HttpRequest last = bank.LastRequest();
    EXPECT_EQ(kServlet + "APIReqServlet?dse_sessionId=SID9&opName=op", last.target);
    EXPECT_EQ("reqData=a%2Bb%2Fc%3Dd", last.body);
    // The adapter sets Host and User-Agent itself, so the count checks that the connector does not
    // add a second line of its own.
    EXPECT_EQ(1, HeaderCount(last, "host"));
    EXPECT_EQ("api.bank.test", last.Header("Host"));
    EXPECT_EQ(1, HeaderCount(last, "user-agent"));
    EXPECT_EQ("API", last.Header("User-Agent"));
    EXPECT_EQ("application/x-www-form-urlencoded", last.Header("Content-Type"));
    EXPECT_EQ(1, CountCode(driver, "DCLGNPCK"));
    ExpectNoCanaryInLogs(driver);
}

// The bank's id and the host's opName are one query value each, in the request and the logout.
TEST_F(BbjSessionTest, SessionIdAndOpNameGoPercentEncoded) {
    // The id ends at the "|", so "SID9&x=1#" is all of it and must appear as "SID9%26x%3D1%23".
    Start("", "SID9&x=1#|<r><x/></r>");
    bank.Route("POST", kServlet + "APISignOffReqServlet", {HttpBankPeer::Ok("bye")});
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const BankRun run = driver.Request(
        "TRSCOD=PAY", "<BCCBEBankData><KPXDATA></KPXDATA><opReq><opName>o&amp;p=1</opName></opReq></BCCBEBankData>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(kServlet + "APIReqServlet?dse_sessionId=SID9%26x%3D1%23&opName=o%26p%3D1", bank.LastRequest().target);
    ASSERT_EQ(0, driver.Logout().result);
    EXPECT_EQ(kServlet + "APISignOffReqServlet?dse_sessionId=SID9%26x%3D1%23", bank.LastRequest().target);
}

// With SIGNFLAG 0 the host's message follows "reqData=" as it stands, neither encoded nor stripped
// of KPXDATA, unlike the signed request.
TEST_F(BbjSessionTest, UnsignedRequestGoesWithItsKpxBlock) {
    Start();
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", BbjBusiness("<SIGNFLAG>0</SIGNFLAG>")).result);
    EXPECT_EQ("reqData=" + BbjBusiness("<SIGNFLAG>0</SIGNFLAG>"), bank.LastRequest().body);
}

// The adapter opens a new session but does not send the request again itself: the host gets a
// failure that asks it to resend.
TEST_F(BbjSessionTest, SessionTimeoutAnswerLogsInAgainAndFailsTheRequest) {
    Start();
    bank.Route("POST", kServlet + "APIReqServlet",
               {HttpBankPeer::Ok("ERRORjava.lang.Exception: 非法SESSION或SESSION已超时!")});
    // The script has two logins, one for the test's own call and one for the login that the
    // time-out answer sets off.
    driver.ScriptBackEnd(LoginScript(kBbjLogin) + LoginScript(kBbjLogin));
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const BankRun run = driver.Request("TRSCOD=QRY", BbjBusiness());
    EXPECT_EQ(1, run.result);
    EXPECT_EQ("银行会话已超时，本交易未被银行处理，请重新发送", run.error);
    EXPECT_EQ(2, CountCode(driver, "DCLGNPCK"));
}

class BbjIdleTest : public BbjSessionTest, public ::testing::WithParamInterface<IdleRow> {};

// The limit is six minutes here: 10 is cut to 6, while 3 counts as given.
TEST_P(BbjIdleTest, IdleTimeOutCappedAtSixMinutes) {
    Start(std::string("OUTTIM=") + GetParam().outtim);
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    AdvanceMinutes(driver, GetParam().idleMinutes);
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", BbjBusiness()).result);
    EXPECT_EQ(GetParam().relogin ? 2 : 1, CountCode(driver, "DCLGNPCK"));
}

INSTANTIATE_TEST_SUITE_P(Rows, BbjIdleTest,
                         ::testing::Values(IdleRow{"10", 6, true}, IdleRow{"10", 5.9, false},
                                           IdleRow{"3", 3, true}, IdleRow{"3", 2.9, false}));

// bankRequests is zero unless a row gives it, so a row without it says that the login must fail
// before the bank is reached.
struct BbjFailRow {
    const char* name;
    std::string loginAnswer;
    std::string sign;
    std::string more;
    std::string text;
    std::size_t bankRequests = 0;
};
void PrintTo(const BbjFailRow& row, std::ostream* os) { *os << row.name; }
class BbjFailTest : public BbjSessionTest, public ::testing::WithParamInterface<BbjFailRow> {};

TEST_P(BbjFailTest, LoginFails) {
    Start(GetParam().more, GetParam().loginAnswer, GetParam().sign);
    // The login is measured as a difference, so anything the bank received during Start does not
    // count.
    const std::size_t sent = bank.RequestCount();
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ(GetParam().text, login.error);
    EXPECT_EQ(sent + GetParam().bankRequests, bank.RequestCount());
}

// The first row fails on the bank's answer, after one request; the others stop earlier. The two
// APIHST rows follow the default host set by Start and must still fail, once through each
// connector type, and the wording of the error differs between the two.
INSTANTIATE_TEST_SUITE_P(
    Rows, BbjFailTest,
    ::testing::Values(BbjFailRow{"AnswerWithoutSession", "|<x/>", "s", "", "获取sessionid失败,原因：登录应答报文异常。", 1},
                      BbjFailRow{"EmptySignature", "SID9|<r/>", "", "", "登录失败,原因:签名失败，签名数据为空！"},
                      // An API host that would start a header line of its own goes nowhere.
                      BbjFailRow{"ApiHostWithLineBreak", "SID9|<r/>", "s", "APIHST=h<+Nx7Ytsc/>X-Evil: 1",
                                 "发送HTTP请求失败: 附加请求头第2行含有回车、换行或控制字符"},
                      BbjFailRow{"ApiHostWithLineBreakToTheHostLibrary", "SID9|<r/>", "s",
                                 "NEWCOM=false ;APIHST=h<+Rx7Ytsc/>X-Evil: 1",
                                 "发送业务到对方银行失败：附加请求头第2行含有回车、换行或控制字符"}),
    [](const ::testing::TestParamInfo<BbjFailRow>& info) { return std::string(info.param.name); });

// Both connector types: the bank's own lines with the content type, and the thread's HEADER
// where the connector sends HEADER at all (not through the host's library).
struct ConnectorRow {
    // Shared by the BBJ and BSH connector tests. The connector is chosen by the NEWCOM item in
    // more; hostLibrary just tells the test what to expect.
    const char* name;
    std::string more;   // init items
    bool hostLibrary;   // NEWCOM neither "true" nor empty
};
void PrintTo(const ConnectorRow& row, std::ostream* os) { *os << row.name; }
const ConnectorRow kConnectorRows[] = {
    {"OwnHttp", "HEADER=X-Trace: t1", false},
    {"HostLibrary", "NEWCOM=false ;HEADER=X-Trace: t1", true},
};
std::string ConnectorRowName(const ::testing::TestParamInfo<ConnectorRow>& info) { return info.param.name; }

class BbjConnectorTest : public BbjSessionTest, public ::testing::WithParamInterface<ConnectorRow> {};

// Login, business request and logout are compared alike, so a header line missing from one of the
// three shows up, with its target in the trace.
TEST_P(BbjConnectorTest, LoginRequestAndLogoutCarryTheBanksHeaderLines) {
    const ConnectorRow& row = GetParam();
    Start(row.more);
    bank.Route("POST", kServlet + "APISignOffReqServlet", {HttpBankPeer::Ok("bye")});
    const BankRun login = driver.Login("LGNPWD=p");
    ASSERT_EQ(0, login.result) << login.error;
    const BankRun run = driver.Request("TRSCOD=PAY", BbjBusiness());
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("<r>a&b</r>", run.answer);
    const BankRun logout = driver.Logout();
    ASSERT_EQ(0, logout.result) << logout.error;
    const std::vector<HttpRequest> requests = bank.Requests();
    ASSERT_EQ(3u, requests.size());
    EXPECT_EQ(kServlet + "APIReqServlet?dse_sessionId=SID9&opName=op", requests[1].target);
    EXPECT_EQ("reqData=a%2Bb%2Fc%3Dd", requests[1].body);
    for (const HttpRequest& request : requests) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(1, HeaderCount(request, "host"));
        EXPECT_EQ("api.bank.test", request.Header("Host"));
        EXPECT_EQ(1, HeaderCount(request, "user-agent"));
        EXPECT_EQ("API", request.Header("User-Agent"));
        EXPECT_EQ(1, HeaderCount(request, "content-type"));
        EXPECT_EQ("application/x-www-form-urlencoded", request.Header("Content-Type"));
        // Header gives an empty text for a line that is not there, which is what the host
        // library's requests must show.
        EXPECT_EQ(row.hostLibrary ? "" : "t1", request.Header("X-Trace"));
    }
    // Each request through the host's library is one such call, so three requests make 3; the
    // other connector must make none.
    EXPECT_EQ(row.hostLibrary ? 3 : 0, driver.BackEndCalls(15));
}

INSTANTIATE_TEST_SUITE_P(Rows, BbjConnectorTest, ::testing::ValuesIn(kConnectorRows), ConnectorRowName);

// Each row is one way in which the front keeps its connection open.
struct FrontWaitRow {
    const char* name;
    SignServerPeer::Mode mode;
};
void PrintTo(const FrontWaitRow& row, std::ostream* os) { *os << row.name; }
class BbjFrontWaitTest : public BbjSessionTest, public ::testing::WithParamInterface<FrontWaitRow> {};

// TIMOUT bounds each receive from the INFOSEC front: a front that never answers, or holds the
// connection after its answer, fails the login once, and the bank gets nothing.
TEST_P(BbjFrontWaitTest, TimoutEndsTheWait) {
    Start("TIMOUT=1");
    // Replaces the complete answer set by Start. In the HoldsTheConnection row the signature does
    // arrive, but the receive goes on until the connection closes or TIMOUT ends it, so the login
    // fails all the same.
    front.Answer(GetParam().mode, "<result>0</result><sign>s</sign>");
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    // Only the start is compared; what follows recv is left open.
    EXPECT_EQ(0u, login.error.find("登录失败,原因:从签名服务器接收数据失败(recv)")) << login.error;
    EXPECT_EQ(0u, bank.RequestCount());
}

INSTANTIATE_TEST_SUITE_P(Rows, BbjFrontWaitTest,
                         ::testing::Values(FrontWaitRow{"Stalls", SignServerPeer::Mode::kStall},
                                           FrontWaitRow{"HoldsTheConnection", SignServerPeer::Mode::kAnswerThenHold}),
                         [](const ::testing::TestParamInfo<FrontWaitRow>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(BbjSessionTest, TwoThreadsShareOneSession) {
    Start();
    // Each login gets its own id, so the id in a later target tells which login it came from.
    bank.Route("POST", kServlet + "APISessionReqServlet",
               {HttpBankPeer::Ok("SID9|<r/>"), HttpBankPeer::Ok("SIDB|<r/>")});
    driver.ScriptBackEnd(LoginScript(kBbjLogin) + LoginScript(kBbjLogin));
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const std::string init = BankDriver::InitText("BBJ", "N", bank.Port(),
                                                  "APIHST=h ;SIGNPT=" + std::to_string(front.Port()));
    // Stays -1 when Init fails, and the check after the join then prints Init's error text.
    int otherResult = -1;
    std::string otherError;
    std::thread worker([&] {
        char err[512] = {};
        char* out = nullptr;
        if (::Init(init.c_str(), nullptr, 0, 0, err, sizeof err) == 0) {
            // This thread's adapter has never logged in: it logs in, and its session serves all.
            otherResult = ::Request("TRSCOD=QRY", BbjBusiness().c_str(), &out, err, sizeof err);
            ::FreeBuffer(out);
        }
        otherError = err;
        ::Release();
    });
    // The worker writes the test's local variables by reference, so they may be read only after
    // the join.
    worker.join();
    ASSERT_EQ(0, otherResult) << otherError;
    EXPECT_EQ(kServlet + "APIReqServlet?dse_sessionId=SIDB&opName=op", bank.LastRequest().target);
    // This thread logged in as SID9, yet its next request must carry SIDB: the session belongs to
    // the bank type, and the latest login replaces it for both threads.
    ASSERT_EQ(0, driver.Request("TRSCOD=QRY", BbjBusiness()).result);
    EXPECT_EQ(kServlet + "APIReqServlet?dse_sessionId=SIDB&opName=op", bank.LastRequest().target);
    EXPECT_EQ(2, CountCode(driver, "DCLGNPCK"));
}

// ---------------------------------------------------------------- BSH

const std::string kBshLogin = "<BOSEBankData><KPXDATA><opName>login</opName></KPXDATA><p>" + kCanary +
                              "</p></BOSEBankData>";
// Here opName and signFlag stand inside KPXDATA. Flag "1" sends a signature as reqData, "0" the
// XML itself.
std::string BshBusiness(const std::string& flag) {
    return "<BOSEBankData><KPXDATA><opName>op</opName><signFlag>" + flag +
           "</signFlag></KPXDATA><q/></BOSEBankData>";
}

class BshSessionTest : public ::testing::Test {
protected:
    void Start(const std::string& more = "", const std::string& loginAnswer = "S|<r/>") {
        ASSERT_TRUE(bank.Started()) << bank.Error();
        // The signature ends in a line break inside its element. It has to be removed and the rest
        // encoded: "ab+/=" becomes "ab%2B%2F%3D".
        signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data>ab+/=\r\n</signed_data></msg>");
        bank.Route("POST", "CM/APISessionReqServlet", {HttpBankPeer::Ok(loginAnswer)});
        bank.Route("POST", "CM/APIReqServlet", {HttpBankPeer::Ok("<r>ok</r>")});
        // Two logins are scripted, because the idle and the two-thread tests log in a second time.
        driver.ScriptBackEnd(LoginScript(kBshLogin) + LoginScript(kBshLogin));
        std::string init = "SIGNPT=" + std::to_string(signer.Port());
        if (!more.empty()) init += " ;" + more;
        ASSERT_EQ(0, driver.Init(BankDriver::InitText("BSH", "N", bank.Port(), init)).result);
    }
    HttpBankPeer bank;
    SignServerPeer signer;
    BankDriver driver;
};

TEST_F(BshSessionTest, LoginThenSignedBusiness) {
    Start();
    const BankRun login = driver.Login("LGNPWD=" + kCanary);
    ASSERT_EQ(0, login.result) << login.error;
    // The login form has no dse_sessionId field, since there is no id yet.
    EXPECT_EQ("opName=login&reqData=ab%2B%2F%3D", bank.LastRequest().body);
    ASSERT_FALSE(signer.Requests().empty());
    // What is signed is the message wrapped in a msg document with a declaration of its own, in
    // lower-case "gbk".
    EXPECT_EQ(0u, signer.Requests().front().find("<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<msg>\r\n"));

    const BankRun run = driver.Request("", BshBusiness("1"));
    ASSERT_EQ(0, run.result) << run.error;
    const HttpRequest last = bank.LastRequest();
    EXPECT_EQ("dse_sessionId=S&opName=op&reqData=ab%2B%2F%3D", last.body);
    EXPECT_EQ(1, HeaderCount(last, "user-agent"));
    // The first four letters are compared and the rest of the value is left open.
    EXPECT_EQ("MSIE", last.Header("User-Agent").substr(0, 4));
    ExpectNoCanaryInLogs(driver);
}

class BshConnectorTest : public BshSessionTest, public ::testing::WithParamInterface<ConnectorRow> {};

// The form's fields: the bank's id and the host's opName add none of their own.
TEST_F(BshSessionTest, SessionIdAndOpNameGoPercentEncoded) {
    // In a form body a raw "&" in the id or opName would begin a new field, so "S&x=1#" goes as
    // "S%26x%3D1%23" and "o&p=1" as "o%26p%3D1".
    Start("", "S&x=1#|<r/>");
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const BankRun run = driver.Request(
        "", "<BOSEBankData><KPXDATA><opName>o&amp;p=1</opName><signFlag>1</signFlag></KPXDATA><q/></BOSEBankData>");
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ("dse_sessionId=S%26x%3D1%23&opName=o%26p%3D1&reqData=ab%2B%2F%3D", bank.LastRequest().body);
}

TEST_P(BshConnectorTest, LoginAndRequestCarryTheBanksHeaderLine) {
    const ConnectorRow& row = GetParam();
    Start(row.more);
    const BankRun login = driver.Login("LGNPWD=p");
    ASSERT_EQ(0, login.result) << login.error;
    const BankRun run = driver.Request("", BshBusiness("1"));
    ASSERT_EQ(0, run.result) << run.error;
    const std::vector<HttpRequest> requests = bank.Requests();
    ASSERT_EQ(2u, requests.size());
    EXPECT_EQ("CM/APISessionReqServlet", requests[0].target);
    EXPECT_EQ("dse_sessionId=S&opName=op&reqData=ab%2B%2F%3D", requests[1].body);
    for (const HttpRequest& request : requests) {
        SCOPED_TRACE(request.target);
        EXPECT_EQ(1, HeaderCount(request, "user-agent"));
        EXPECT_EQ("MSIE", request.Header("User-Agent").substr(0, 4));
        EXPECT_EQ(1, HeaderCount(request, "content-type"));
        // Checked as a prefix, so a parameter after the media type is allowed.
        EXPECT_EQ(0u, request.Header("Content-Type").find("application/x-www-form-urlencoded"));
        EXPECT_EQ(row.hostLibrary ? "" : "t1", request.Header("X-Trace"));
    }
    // One call for the login and one for the business request when the host's library sends them.
    EXPECT_EQ(row.hostLibrary ? 2 : 0, driver.BackEndCalls(15));
}

INSTANTIATE_TEST_SUITE_P(Rows, BshConnectorTest, ::testing::ValuesIn(kConnectorRows), ConnectorRowName);

// The signing exchange writes its own labels, the business one in full and unchanged, the
// login's as sizes only.
TEST_F(BshSessionTest, SigningLogsItsOwnLabels) {
    Start();
    ASSERT_EQ(0, driver.Login("LGNPWD=" + kCanary).result);
    ASSERT_EQ(0, driver.Request("", BshBusiness("1")).result);
    const struct {
        std::string label;
        std::string business;  // what follows the label for the business request
    } lines[] = {
        {"[Sign_Send签名发送]: \r\n", "<?xml version=\"1.0\" encoding=\"gbk\"?>\r\n<msg>\r\n"},
        {"[Sign_Rcv签名返回]: \r\n", "<msg><signed_data>ab+/=\r\n</signed_data></msg>"},
    };
    for (const auto& line : lines) {
        const std::vector<std::string> found = driver.LogsWith(line.label);
        // One entry for the login and one for the business request, in that order; the two checks
        // below rely on it.
        ASSERT_EQ(2u, found.size()) << line.label;
        // The login's entry has a notice and the beginning of a bracket where the text would be.
        EXPECT_NE(std::string::npos, found[0].find(line.label + "登录报文日志中不显示(")) << found[0];
        EXPECT_NE(std::string::npos, found[1].find(line.label + line.business)) << found[1];
    }
    // The general label must not be written as well, or the exchange would be logged twice.
    EXPECT_TRUE(driver.LogsWith("[签名发送]").empty());
    ExpectNoCanaryInLogs(driver);
}

TEST_F(BshSessionTest, UnreachableSigningServerFailsWithItsOwnText) {
    const unsigned short closedPort = testsupport::ClosedPort();
    // Start has already put the open signer's port into the init text and appends this one after
    // it. The connect error below shows that the later item counts.
    Start("SIGNPT=" + std::to_string(closedPort));
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    // The system's own text for a refused connection is appended, taken from GetErrorText so that
    // the test does not fix its wording.
    EXPECT_EQ("登录失败,原因:和签名服务器建立连接失败(connect)" + GetErrorText(ECONNREFUSED), login.error);
    EXPECT_EQ(0u, bank.RequestCount());
}

TEST_F(BshSessionTest, UnsignedBusinessCarriesTheXmlWithoutKpxData) {
    Start();
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    ASSERT_EQ(0, driver.Request("", BshBusiness("0")).result);
    // Unlike the login's reqData, the XML is not percent-encoded. KPXDATA is gone, and no line
    // break follows the declaration.
    EXPECT_EQ("dse_sessionId=S&opName=op&reqData=<?xml version=\"1.0\" encoding=\"GBK\"?><BOSEBankData><q/>"
              "</BOSEBankData>",
              bank.LastRequest().body);
}

class BshIdleTest : public BshSessionTest, public ::testing::WithParamInterface<IdleRow> {};

// The item is named SESOUT here, and a large value is not cut down.
TEST_P(BshIdleTest, SesoutHasNoCap) {
    Start(std::string("SESOUT=") + GetParam().outtim);
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    AdvanceMinutes(driver, GetParam().idleMinutes);
    const BankRun run = driver.Request("", BshBusiness("1"));
    ASSERT_EQ(0, run.result) << run.error;
    EXPECT_EQ(GetParam().relogin ? 2 : 1, CountCode(driver, "DCLGNPCK"));
    // A relogin keeps the request's own opName.
    EXPECT_NE(std::string::npos, bank.LastRequest().body.find("&opName=op&"));
}

// 30 stays 30, so 29.9 minutes keep the session and 30 end it. 0 logs in again at once, and with
// an empty value four idle minutes are enough.
INSTANTIATE_TEST_SUITE_P(Rows, BshIdleTest,
                         ::testing::Values(IdleRow{"0", 0, true}, IdleRow{"30", 30, true},
                                           IdleRow{"30", 29.9, false}, IdleRow{"", 4, true}));

TEST_F(BshSessionTest, LoginAnswerWithoutSessionFails) {
    Start("", "|<x/>");
    const BankRun login = driver.Login("LGNPWD=p");
    EXPECT_EQ(1, login.result);
    EXPECT_EQ("获取sessionid失败,原因：登录应答报文异常。", login.error);
}

// The same signing failure starts with a different text in a login and in a business request, so
// each row brings the full text.
struct BshEmptySignRow {
    const char* name;
    std::string signature;
    bool business;  // after a good login, else the login itself
    std::string text;
};
void PrintTo(const BshEmptySignRow& row, std::ostream* os) { *os << row.name; }
class BshEmptySignTest : public BshSessionTest, public ::testing::WithParamInterface<BshEmptySignRow> {};

TEST_P(BshEmptySignTest, NothingIsSent) {
    const BshEmptySignRow& row = GetParam();
    Start();
    if (row.business) {
        ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    }
    const std::size_t sent = bank.RequestCount();
    // Set after the login, so a business row first gets its session with a good signature and
    // fails only on the next one.
    signer.Answer(SignServerPeer::Mode::kWhole, "<msg><signed_data>" + row.signature + "</signed_data></msg>");
    const BankRun run = row.business ? driver.Request("", BshBusiness("1")) : driver.Login("LGNPWD=p");
    EXPECT_EQ(1, run.result);
    EXPECT_EQ(row.text, run.error);
    EXPECT_EQ(sent, bank.RequestCount());
}

// LoginLineBreaksOnly holds a space and a line break; once those are removed nothing is left, so
// it counts as empty.
INSTANTIATE_TEST_SUITE_P(
    Rows, BshEmptySignTest,
    ::testing::Values(BshEmptySignRow{"Login", "", false, "登录失败,原因:签名失败，签名数据为空！"},
                      BshEmptySignRow{"LoginLineBreaksOnly", " \r\n", false, "登录失败,原因:签名失败，签名数据为空！"},
                      BshEmptySignRow{"Business", "", true, "发送到对方银行失败,原因:签名失败，签名数据为空！"}),
    [](const ::testing::TestParamInfo<BshEmptySignRow>& info) { return std::string(info.param.name); });

TEST_F(BshSessionTest, TwoThreadsShareOneSession) {
    Start();
    // The second login gets T, so requests that still used the first session could be told by
    // their S.
    bank.Route("POST", "CM/APISessionReqServlet", {HttpBankPeer::Ok("S|<r/>"), HttpBankPeer::Ok("T|<r/>")});
    ASSERT_EQ(0, driver.Login("LGNPWD=p").result);
    const std::string init = BankDriver::InitText("BSH", "N", bank.Port(), "SIGNPT=" + std::to_string(signer.Port()));
    // The other thread's adapter has never logged in: it logs in, and its session serves both
    // threads, which then go on side by side.
    std::vector<std::string> messages(4, BshBusiness("0"));
    // One signed request comes first, then three that carry their XML.
    messages[0] = BshBusiness("1");
    std::promise<void> loggedIn;
    HostThread other(init, "", messages, &loggedIn);
    // Waits until the other thread's first request, and so its login, is over. Without this, a
    // request of this thread could still go out with S and the check for T would fail now and
    // then.
    loggedIn.get_future().wait();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(0, driver.Request("", BshBusiness("0")).result);
    other.Join();
    ASSERT_EQ(0, other.initResult) << other.initError;
    ASSERT_EQ(4u, other.runs.size());
    for (const BankRun& run : other.runs) EXPECT_EQ(0, run.result) << run.error;
    EXPECT_EQ(2, CountCode(driver, "DCLGNPCK"));
    std::size_t business = 0;
    for (const HttpRequest& request : bank.Requests()) {
        // Skips the logins: "APISessionReqServlet" does not contain "APIReqServlet".
        if (request.target.find("APIReqServlet") == std::string::npos) continue;
        ++business;
        EXPECT_EQ(0u, request.body.find("dse_sessionId=T&")) << request.body;
    }
    // Four requests from the other thread and three from this one. The count also guards the loop,
    // which would pass without checking anything if no business request had arrived.
    EXPECT_EQ(7u, business);
}

}  // namespace
