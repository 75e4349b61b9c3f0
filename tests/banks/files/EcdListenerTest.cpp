// The draft adapter's two host threads through the exported functions: one listens in
// GetNewNotice, where the fake MQCom.so (listening mode) delivers notices on that thread; the
// other logs the access point in, and the verdict of the notice the fake sends back reaches
// it through the handler. The loopback HTTP server is the signing service, the sample back
// end answers per code and records what it got. Waits run on a clock a thousand times fast.
#include <dirent.h>
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "banks/files/ecd/CEcdBank.h"
#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "peers/LoopbackHttpServer.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::ReadFileBytes;
using testsupport::ScopedEnv;

const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;
// FakeQueue and the library must open this same path: dlopen gives one shared image per file, so
// what a test sets through its own handle is what the library's calls meet.
const std::string kMqPath = kInstallDir + "/plugin/MQCom.so";

// Each entry of the directory is one live thread of the process. Names starting with a dot are
// skipped, which drops "." and "..". If the directory can't be opened the count is 0.
int ThreadCount() {
    int count = 0;
    if (DIR* dir = opendir("/proc/self/task")) {
        while (dirent* entry = readdir(dir)) count += entry->d_name[0] != '.' ? 1 : 0;
        closedir(dir);
    }
    return count;
}

// The fake queue plug-in in listening mode, reached through the file the library loads.
class FakeQueue {
public:
    // A failed load leaves the handle null instead of throwing, so a test checks Loaded() before
    // it uses Fn or Text. The reset comes first because the image may still be in memory with an
    // earlier test's records.
    FakeQueue() : m_handle(dlopen(kMqPath.c_str(), RTLD_NOW | RTLD_LOCAL)) {
        if (!m_handle) return;
        Fn<void (*)()>("FakeMqReset")();
        Fn<void (*)(int)>("FakeMqListen")(1);
    }
    ~FakeQueue() { Close(); }
    // May be called early and again from the destructor. The handle is nulled so that dlclose runs
    // once per dlopen; a second call would give up a reference held by somebody else.
    void Close() {
        if (m_handle) dlclose(m_handle);
        m_handle = nullptr;
    }
    bool Loaded() const { return m_handle != nullptr; }
    // F has to match the exported C function exactly, since the cast checks nothing, and callers
    // invoke the result without a null test. The plug-in must be loaded and must export the name.
    template <class F>
    F Fn(const char* name) const {
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }
    std::string Text(const char* name) const {
        std::string out(65536, '\0');
        Fn<void (*)(char*, int)>(name)(&out[0], static_cast<int>(out.size()));
        // Going through c_str() ends the copy at the first zero byte, so the unused rest of the 64
        // KiB buffer doesn't take part in comparisons.
        return out.c_str();
    }

private:
    void* m_handle;
};

// The order of the blocks matters. Some tests keep only the text before "[DCBNKMSG]" and append
// their own verdicts; that cut also drops "[DCECDCRT]", which has to be added again where a
// certificate exchange is expected.
const char kBackEnd[] =
    "[DCECDBRD]\nSYCOMRETZ.ERRCOD=0000000\nDCECDBRDZ.ACPTCD=AP01\n"
    "[DCECDEAP]\nSYCOMRETZ.ERRCOD=0000000\nDCECDEAPZ.LGNSTS=F\n"
    "[DCBNKMSG]\nSYCOMRETZ.ERRCOD=0000000\nDCRTNINSZ.RETCOD=0\nDCRTNINSZ.ERRMSG=收到\n"
    "[DCECDCRT]\nSYCOMRETZ.ERRCOD=0000000\nDCECDCRTZ.RESCOD=S\n";
// The text LOGINMSG in the body is the pattern the login tests hand to FakeMqOnSend, so changing
// it here without changing it there leaves the login with no notice to wait for.
const std::string kLoginMessage = "1" + std::string(200, 'L') + "<LoginMsg>LOGINMSG</LoginMsg>";
const std::string kNotice052 = "<Root><MsgId><Id>A052</Id></MsgId><Body>接入点登录成功</Body></Root>";
// BADSIG makes the signing responder refuse the notice. The length matters too: offset 87 falls on
// the "f" of "Draft" in the closing tag, and 20 characters from there read "ftRegisterConfirmati",
// the first half of the journal file's name. The Id N005 supplies the second half.
const std::string kBadNotice =
    "<Root><MsgId><Id>N005</Id></MsgId><CommercialDraftRegisterConfirmation>x</CommercialDraftRegisterConfirmation>"
    "<CntrlBkSgntr>BADSIG</CntrlBkSgntr></Root>";
// UTF-8, as the service answers: "张三".
const char kCert[] = "1111SUBJCT=CN=\xe5\xbc\xa0\xe4\xb8\x89,O=Bank ;ISSUER=CA1 ;SERNUM=0A1B ;DATBGN=20260101 ;DATEND=20271231";

// Both host threads work on the one m_queue and m_driver. Results of the listening thread come
// back through the atomics, and a test that called Listen has to call StopListening before the
// fixture goes, because destroying a joinable std::thread ends the process.
class EcdListenerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_signService.Started()) << m_signService.StartError();
        // The first four characters of an answer are the verdict, 1111 or 0000. BADSIG is looked
        // for before the signing prefix, so a body holding it is refused whatever its type; a
        // request that matches nothing gets a bare 1111.
        m_signService.SetResponder([](const std::string& request) {
            // The header ends at the first blank line, and the 4 skips its CR LF CR LF.
            const std::string body = request.substr(request.find("\r\n\r\n") + 4);
            if (body == "type=ECDNCert") return LoopbackHttpServer::Reply(200, kCert);
            if (body.find("BADSIG") != std::string::npos) return LoopbackHttpServer::Reply(200, "0000signature bad");
            if (body.rfind("type=Sign&", 0) == 0) return LoopbackHttpServer::Reply(200, "1111SIGNED");
            return LoopbackHttpServer::Reply(200, "1111");
        });
        m_driver.SetConfig("BaseInfo.MainThread", "77");
        m_driver.SetConfig("StopServiceFlag", "N");
    }
    // The port is known only once the signing server runs, so this is called after SetUp. Further
    // items go last, and a repeated key is meant to override the earlier one: the "FLPATH=" case
    // relies on that to blank the path.
    std::string InitText(const std::string& more = "") const {
        std::string text = "BNKTYP=ECD ;BNKVER=N ;SERVIP=10.1.2.3 ;SENDPT=1414 ;QUEMGR=QM1 ;CHLNAM=CH1 ;SIGSVR=127.0.0.1 "
                           ";SIGNPT=" +
                           std::to_string(m_signService.Port()) + " ;SENDRQ=RQ.OUT ;SENDNQ=NQ.OUT ;FLPATH=" + m_journal;
        if (!more.empty()) text += " ;" + more;
        return text;
    }
    std::string ListenText() const { return "FLPATH=" + m_journal + " ;SERVIP=10.1.2.3 ;SENDPT=1414 ;CHLNAM=CH1"; }

    // Starts the listening host thread and waits until the plug-in blocks in it.
    void Listen() {
        m_listener = std::thread([this] {
            // m_more is read on the new thread, so a test sets it before Listen. The thread has
            // its own InitThread and ends with its own Release, separate from those of the main
            // thread.
            const BankRun init = m_driver.InitThread(InitText(m_more));
            m_listenInit = init.result;
            if (init.result == 0) {
                char err[256] = {0};
                // It starts as a non-null pointer so that a null afterwards proves the call wrote
                // to it.
                char* out = reinterpret_cast<char*>(&m_listenResult);  // must come back null
                m_listenResult = ::GetNewNotice(ListenText().c_str(), &out, err, sizeof err);
                m_outNull = out == nullptr;
            }
            ::Release();
        });
        // By the time the plug-in blocks, m_listenInit has been stored, so a test may read it as
        // soon as Listen returns. m_listenResult is still -1 until StopListening.
        ASSERT_EQ(1, m_queue.Fn<int (*)()>("FakeMqWaitListening")());
    }
    // Stopping the fake lets GetNewNotice return, and the join then makes m_listenResult and
    // m_outNull final. Without the stop the join would wait on a thread still blocked in the
    // plug-in.
    void StopListening() {
        m_queue.Fn<void (*)()>("FakeMqStop")();
        if (m_listener.joinable()) m_listener.join();
    }
    // Returns copies in the order recorded, so a caller can poll while the listener is still
    // causing exchanges.
    std::vector<testsupport::BackEndExchange> Exchanges(const std::string& code) const {
        std::vector<testsupport::BackEndExchange> found;
        for (const auto& e : m_driver.BackEndExchanges()) {
            if (e.code == code) found.push_back(e);
        }
        return found;
    }

    const int m_threadsBefore = ThreadCount();
    ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    LoopbackHttpServer m_signService;
    FakeQueue m_queue;
    BankDriver m_driver;
    // Built from m_driver.Dir(), so it must stay declared after m_driver; members are initialised
    // in declaration order.
    const std::string m_journal = m_driver.Dir() + "/journal";
    // This local date decides the journal's day folder, 2026/20261221, which the login test spells
    // out.
    testsupport::FastClock m_fast{testsupport::LocalUnixMillis(2026, 12, 21, 10)};
    std::string m_more;  // the listening thread's further init items
    std::thread m_listener;
    // The starting values here and below are ones a successful run can't leave behind, so a thread
    // that never got that far is told apart from one that succeeded.
    std::atomic<int> m_listenInit{-1};
    std::atomic<int> m_listenResult{-1};
    std::atomic<bool> m_outNull{false};
};

TEST_F(EcdListenerTest, LoginRequestAndNoticesAcrossTwoHostThreads) {
    ASSERT_TRUE(m_queue.Loaded()) << dlerror();
    // Taken when the signing server is already up, so its threads are in both counts and the
    // comparison at the end shows just what the library left running.
    const int threadsBefore = ThreadCount();
    m_driver.ScriptBackEnd(std::string(kBackEnd) + "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" +
                           Base64Encode(kLoginMessage) + "\n");
    ASSERT_EQ(0, m_driver.Init(InitText()).result);
    {
        // The listener is joined inside this block, so it doesn't run on after the fast clock has
        // been taken away.
        testsupport::ScopedClock fast(m_fast);
        Listen();
        ASSERT_EQ(0, m_listenInit.load());
        // Has to be armed before Login, which blocks until the verdict on this notice arrives
        // through the listening thread.
        m_queue.Fn<void (*)(const char*, const char*, const char*)>("FakeMqOnSend")("LOGINMSG", "ECDSMSG052",
                                                                                     kNotice052.c_str());
        // BRDNBR opens with two empty items. The checks below expect a single DCECDBRD exchange,
        // for P1: the empty items are passed over and P2 isn't asked about.
        const BankRun login = m_driver.Login(
            "CROPID=P0001 ;BRDNBR=;;P1;P2 ;BNKTYP=ECD ;BNKVER=N ;LGNNAM=u1 ;LGNPWD=Secret1 ;ICCPWD=Card2");
        EXPECT_EQ(0, login.result) << login.error;
        EXPECT_EQ("", login.error);

        // A signed request while the listener runs.
        const BankRun request = m_driver.Request(
            "TRSCOD=ECDS001", "1" + std::string(200, 'H') + "<PtcptSgntr>B</PtcptSgntr><B>draft</B>");
        EXPECT_EQ(0, request.result) << request.error;

        // A notice whose signature the service refuses: delivered until its third attempt.
        m_queue.Fn<void (*)(const char*, const char*)>("FakeMqQueue")("ECDSMSG005", kBadNotice.c_str());
        // Four deliveries: one for the accepted ECDSMSG052 and three attempts at ECDSMSG005.
        EXPECT_EQ(1, m_queue.Fn<int (*)(int)>("FakeMqWaitDeliveries")(4));
        StopListening();
    }
    EXPECT_EQ(0, m_listenResult.load());
    EXPECT_TRUE(m_outNull.load());
    const std::string refused = "\t1\t[验签 ECDSMSG005 - CntrlBkSgntr 失败]: 验签失败，signature bad\n";
    // Each line holds the type, the attempt, what the plug-in is told, the result code and the
    // error text. In the third column 2 brings the notice back and 1 finishes it, so the third
    // refusal ends with 1 although its text is still an error.
    EXPECT_EQ("ECDSMSG052\t1\t1\t0\t收到\n"
              "ECDSMSG005\t1\t2" + refused + "ECDSMSG005\t2\t2" + refused + "ECDSMSG005\t3\t1" + refused,
              m_queue.Text("FakeMqDeliveries"));
    EXPECT_EQ("CHLNAM=CH1 ;CONNAM=10.1.2.3(1414) ;FLPATH=" + m_journal + " ;SENDPT=1414 ;SERVIP=10.1.2.3",
              m_queue.Text("FakeMqLastParams"));

    // The access point's exchanges, the forwarded notice and the certificate.
    const auto point = Exchanges("DCECDBRD");
    ASSERT_EQ(1u, point.size());
    EXPECT_THAT(point[0].document, HasSubstr("key=\"PTCPCD\" value=\"P1\""));
    const auto pack = Exchanges("DCLGNPCK");
    ASSERT_EQ(1u, pack.size());
    EXPECT_THAT(pack[0].document, HasSubstr("key=\"USRPWD\" value=\"" + Base64Encode("Secret1") + "\""));
    const auto forwarded = Exchanges("DCBNKMSG");
    ASSERT_EQ(1u, forwarded.size()) << "the refused notice never reaches the back end";
    EXPECT_THAT(forwarded[0].document, HasSubstr("key=\"MSGDAT\" value=\"" + Base64Encode(kNotice052) + "\""));
    EXPECT_THAT(forwarded[0].document, HasSubstr("key=\"MSGTYP\" value=\"ECDSMSG052\""));
    EXPECT_THAT(forwarded[0].document, HasSubstr("key=\"BANKID\" value=\"ECD\""));
    const auto cert = Exchanges("DCECDCRT");
    ASSERT_EQ(1u, cert.size());
    // The value runs from the first "=" to the " ;", so from "SUBJCT=CN=张三,O=Bank ;" the inner
    // "CN=" and "O=" stay part of it. The leading 1111 of the answer is not part of the key.
    EXPECT_THAT(cert[0].document, HasSubstr("key=\"SUBJCT\" value=\"CN=张三,O=Bank\""));
    EXPECT_THAT(cert[0].document, HasSubstr("key=\"DATEND\" value=\"20271231\""));

    // The journal holds the refused notice whole, under the 20 characters at 87 and its Id.
    const std::string file = m_journal + "/2026/20261221/ftRegisterConfirmati_N005";
    EXPECT_EQ(kBadNotice, ReadFileBytes(file));
    EXPECT_THAT(m_driver.LogsWith("[验签 ECDSMSG005 - CntrlBkSgntr 失败]: 验签失败，signature bad"),
                ::testing::Not(::testing::IsEmpty()));
    // No password in any log line.
    EXPECT_TRUE(m_driver.LogsWith("Secret1").empty());
    EXPECT_TRUE(m_driver.LogsWith("Card2").empty());

    // Nothing of the library runs after Release, and the plug-in is gone.
    m_driver.Release();
    // Drops the test's own reference, so it follows the last Text call. RTLD_NOLOAD then finds the
    // image only if the library still holds one.
    m_queue.Close();
    EXPECT_EQ(threadsBefore, ThreadCount());
    EXPECT_EQ(nullptr, dlopen(kMqPath.c_str(), RTLD_NOW | RTLD_NOLOAD));
}

// Two access-point logins at once: the second waits for the first, so each gets the verdict
// on its own message (the first is refused, the second accepted), never the other's.
TEST_F(EcdListenerTest, AccessPointLoginsRunOneAtATime) {
    ASSERT_TRUE(m_queue.Loaded());
    // The two DCBNKMSG blocks are used in turn: the first notice forwarded is refused with RETCOD
    // 1, the second accepted with 0.
    m_driver.ScriptBackEnd(std::string(kBackEnd).substr(0, std::string(kBackEnd).find("[DCBNKMSG]")) +
                           "[DCBNKMSG]\nSYCOMRETZ.ERRCOD=0000000\nDCRTNINSZ.RETCOD=1\nDCRTNINSZ.ERRMSG=接入点拒绝\n"
                           "[DCBNKMSG]\nSYCOMRETZ.ERRCOD=0000000\nDCRTNINSZ.RETCOD=0\n" +
                           "[DCECDCRT]\nSYCOMRETZ.ERRCOD=0000000\nDCECDCRTZ.RESCOD=S\n" +
                           "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" + Base64Encode(kLoginMessage) + "\n");
    ASSERT_EQ(0, m_driver.Init(InitText()).result);
    std::vector<BankRun> runs(2);
    {
        testsupport::ScopedClock fast(m_fast);
        Listen();
        m_queue.Fn<void (*)(const char*, const char*, const char*)>("FakeMqOnSend")("LOGINMSG", "ECDSMSG052",
                                                                                     kNotice052.c_str());
        std::vector<std::thread> logins;
        // The vector already has its final size, so the references stay valid, and each thread
        // writes only its own element.
        for (BankRun& run : runs) {
            logins.emplace_back([this, &run] {
                if (m_driver.InitThread(InitText()).result == 0) run = m_driver.Login("CROPID=P0001 ;LGNNAM=u1");
                ::Release();
            });
        }
        // The verdicts arrive through the listener, so it must keep running until both logins have
        // returned.
        for (std::thread& t : logins) t.join();
        StopListening();
    }
    m_driver.Release();
    int accepted = 0;
    for (const BankRun& run : runs) {
        // Which thread goes first is left to the scheduler, so the results are matched by content
        // and counted, not checked by position.
        if (run.result == 0) {
            ++accepted;
            EXPECT_EQ("", run.error);
        } else {
            EXPECT_EQ(1, run.result);
            EXPECT_EQ("接入点拒绝", run.error);
        }
    }
    EXPECT_EQ(1, accepted);
    EXPECT_EQ(2u, Exchanges("DCLGNPCK").size());
    EXPECT_EQ(2u, Exchanges("DCBNKMSG").size());
}

// One notice through the listener per row: what the plug-in is told on each attempt, and what
// the journal holds afterwards.
struct NoticeRow {
    // Also becomes the test's name, so it must be unique and made of letters and digits; two
    // checks in the test body compare against it as well.
    const char* name;
    std::string type;
    std::string notice;
    std::string backEnd;  // DCBNKMSG's blocks
    std::string more;     // init text items
    // With 40 even the nine characters of "long text" are not copied, so the limit concerns the
    // size of the buffer and not whether the message would fit.
    int textLength;       // the plug-in's text buffer
    std::string deliveries;
    std::vector<std::string> journal;  // file names in the day folder
    bool stopWhileRetrying;
    // The sum over all attempts. A refusal by the back end costs 3 × (5000 + 1000) = 18000, while
    // a failure without a verdict has only the pause before the next attempt, 3 × 1000 = 3000.
    long long slept;  // milliseconds paused in all; -1: not looked at
};
// Found by GoogleTest through argument-dependent lookup, so a failing row is reported by name and
// not as a dump of the struct's bytes.
void PrintTo(const NoticeRow& row, std::ostream* os) { *os << row.name; }

std::string Bnkmsg(const std::string& lines) { return "[DCBNKMSG]\nSYCOMRETZ.ERRCOD=0000000\n" + lines; }
// At 33 characters it ends before offset 87, so the first half of its journal name is empty and
// the file is just "_S1".
const std::string kShort = "<N><MsgId><Id>S1</Id></MsgId></N>";

// An empty journal list means no file may appear. That holds for accepted notices and for the one
// the host stops, which is told 3 on its first attempt and so never reaches the third refusal that
// puts a notice in the journal.
const NoticeRow kNoticeRows[] = {
    {"Msg053Accepted", "ECDSMSG053", kShort, Bnkmsg("DCRTNINSZ.RETCOD=0\nDCRTNINSZ.ERRMSG=ok\n"), "", 256,
     "ECDSMSG053\t1\t1\t4\tok\n", {}, false, 0},
    {"Msg053WithBlankIsOrdinaryButCounts", "ECDSMSG053 ", kShort, Bnkmsg("DCRTNINSZ.RETCOD=0\n"), "", 256,
     "ECDSMSG053 \t1\t1\t5\t\n", {}, false, 0},
    {"Dwecd17IsAnAccessPointAnswer", "ECDSMSG053", kShort,
     Bnkmsg("DCRTNINSZ.RETCOD=1\nDCRTNINSZ.ERRMSG=DWECD17接入点\n"), "", 256, "ECDSMSG053\t1\t1\t5\tDWECD17接入点\n", {},
     false, 0},
    {"ShortErrorBufferGetsNoCopy", "ECDSMSG999", kShort, Bnkmsg("DCRTNINSZ.RETCOD=0\nDCRTNINSZ.ERRMSG=long text\n"), "",
     40, "ECDSMSG999\t1\t1\t0\t\n", {}, false, 0},
    {"RefusedUntilTheThirdAttempt", "ECDSMSG999", kShort, Bnkmsg("DCRTNINSZ.RETCOD=1\nDCRTNINSZ.ERRMSG=拒绝\n"), "", 256,
     "ECDSMSG999\t1\t2\t1\t拒绝\nECDSMSG999\t2\t2\t1\t拒绝\nECDSMSG999\t3\t1\t1\t拒绝\n", {"_S1"}, false,
     18000},  // 5 s after the refusal, 1 s before the next attempt
    {"NoRetcodeIsNoSuccess", "ECDSMSG999", kShort, Bnkmsg("DCRTNINSZ.ERRMSG=x\n"), "", 256,
     "ECDSMSG999\t1\t2\t1\t发送银行通知结果请求失败:应答缺少DCRTNINSZ.RETCOD\n"
     "ECDSMSG999\t2\t2\t1\t发送银行通知结果请求失败:应答缺少DCRTNINSZ.RETCOD\n"
     "ECDSMSG999\t3\t1\t1\t发送银行通知结果请求失败:应答缺少DCRTNINSZ.RETCOD\n",
     {"_S1"}, false, 3000},
    {"BadTypeAndAnIdThatEscapes", "ECDSMSG5", "<N><MsgId><Id>../../x</Id></MsgId></N>", "", "", 256,
     "ECDSMSG5\t1\t2\t1\t人行返回报文格式非法\nECDSMSG5\t2\t2\t1\t人行返回报文格式非法\n"
     "ECDSMSG5\t3\t1\t1\t人行返回报文格式非法\n",
     {}, false, 3000},  // the name is the notice's MD5: looked at below
    {"ResendPastItsWindow", "ECDSMSG999", kShort, "[DCBNKMSG]\n!fail=iClientId=0 重发\n", "MAXRSD=1", 256,
     "ECDSMSG999\t1\t2\t1\t发送银行通知结果请求失败:iClientId=0 重发\n"
     "ECDSMSG999\t2\t2\t1\t发送银行通知结果请求失败:iClientId=0 重发\n"
     "ECDSMSG999\t3\t1\t1\t发送银行通知结果请求失败:iClientId=0 重发\n",
     {"_S1"}, false, 180000},  // a second apart until the minute is gone, each attempt
    {"ResendStoppedByTheHost", "ECDSMSG999", kShort, "[DCBNKMSG]\n!fail=ZELQ888 忙\n", "MAXRSD=100000", 256,
     "ECDSMSG999\t1\t3\t1\t发送银行通知结果请求失败:ZELQ888 忙\n", {}, true, -1},
};

class EcdNoticeRowsTest : public EcdListenerTest, public ::testing::WithParamInterface<NoticeRow> {};

TEST_P(EcdNoticeRowsTest, NoticeEndsAsThePluginIsTold) {
    const NoticeRow& row = GetParam();
    ASSERT_TRUE(m_queue.Loaded());
    m_driver.ScriptBackEnd(std::string(kBackEnd).substr(0, std::string(kBackEnd).find("[DCBNKMSG]")) + row.backEnd);
    m_driver.Init(InitText());  // writes the configuration for the listening thread
    m_queue.Fn<void (*)(int)>("FakeMqTextLength")(row.textLength);
    // Read after Init, so pauses made there don't count towards the row's total.
    const std::int64_t sleptBefore = m_driver.Clock().Slept();
    {
        // The driver's fake clock: no other thread must end these pauses, so they add up exactly.
        m_more = row.more;
        Listen();
        m_queue.Fn<void (*)(const char*, const char*)>("FakeMqQueue")(row.type.c_str(), row.notice.c_str());
        if (row.stopWhileRetrying) {
            // Retries go on until the host sets its stop flag.
            for (int i = 0; i < 30000 && Exchanges("DCBNKMSG").size() < 3; ++i) {
                // A real pause, not one on the driver's clock, so polling adds nothing to Slept().
                // The loop gives up after 30000 rounds, at least 30 seconds.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            // Three exchanges within one delivery show that the request really is being repeated
            // before the flag is set.
            ASSERT_GE(Exchanges("DCBNKMSG").size(), 3u);
            m_driver.SetLiveConfig("StopServiceFlag", "Y");
        }
        // Each expected delivery is one line, so counting line ends gives the number to wait for,
        // 3 for a notice refused to the end.
        const int expected = static_cast<int>(std::count(row.deliveries.begin(), row.deliveries.end(), '\n'));
        EXPECT_EQ(1, m_queue.Fn<int (*)(int)>("FakeMqWaitDeliveries")(expected));
        StopListening();
    }
    if (row.slept >= 0) {
        EXPECT_EQ(row.slept, m_driver.Clock().Slept() - sleptBefore);
    }
    std::string deliveries = m_queue.Text("FakeMqDeliveries");
    if (row.name == std::string("BadTypeAndAnIdThatEscapes")) {
        EXPECT_TRUE(Exchanges("DCBNKMSG").empty()) << "nothing reaches the back end";
    }
    EXPECT_EQ(row.deliveries, deliveries);
    const std::string day = m_journal + "/2026/20261221";
    std::vector<std::string> all;
    ListFiles(day, all, false);
    std::vector<std::string> names;
    // Cuts the day folder and its slash, leaving bare file names to compare with the row.
    for (const std::string& path : all) names.push_back(path.substr(day.size() + 1));
    if (row.name == std::string("BadTypeAndAnIdThatEscapes")) {
        ASSERT_EQ(1u, names.size());
        // The Id "../../x" must not become part of a path. The notice is also shorter than 87
        // characters, so nothing precedes the underscore and 32 hex digits follow it.
        EXPECT_THAT(names[0], ::testing::MatchesRegex("_[0-9a-f]{32}"));
        EXPECT_EQ(row.notice, ReadFileBytes(m_journal + "/2026/20261221/" + names[0]));
    } else {
        EXPECT_EQ(row.journal, names);
        for (const std::string& name : names) {
            EXPECT_EQ(row.notice, ReadFileBytes(m_journal + "/2026/20261221/" + name));
        }
    }
}

INSTANTIATE_TEST_SUITE_P(, EcdNoticeRowsTest, ::testing::ValuesIn(kNoticeRows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(EcdListenerTest, ListeningNeedsItsKeysAndThePlugin) {
    ASSERT_TRUE(m_queue.Loaded());
    const struct {
        const char* name;
        std::string init;
        std::string params;
        std::string install;
        std::string error;
    } cases[] = {
        {"no CHLNAM", InitText(), "FLPATH=/j ;SERVIP=10.1.2.3 ;SENDPT=1414", kInstallDir, "个性化参数检查失败"},
        {"no FLPATH of the thread", InitText("FLPATH="), ListenText(), kInstallDir, "个性化参数检查失败"},
        {"no plug-in", InitText(), ListenText(), m_driver.Dir(), "MQ连接对象初始化失败。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, m_driver.Init(c.init).result);
        // Set after Init, so only the search for the plug-in sees the other folder. The old value
        // returns at the end of each round.
        ScopedEnv install{"NORVABANK_INSTALL_PATH", c.install.c_str()};
        // Runs on the test's own thread, which works because each case fails before the plug-in
        // would block.
        const BankRun run = m_driver.GetNewNotice(c.params);
        EXPECT_EQ(1, run.result);
        EXPECT_EQ("(null)", run.answer);
        EXPECT_EQ(c.error, run.error);
        // The fake was reset when the fixture was built, so an empty text means no parameters have
        // reached it in this test.
        EXPECT_EQ("", m_queue.Text("FakeMqLastParams")) << "the plug-in is never asked";
        // Each round ends with Release so that the next Init starts with its own items.
        m_driver.Release();
    }
}

}  // namespace
