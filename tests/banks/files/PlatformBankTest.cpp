// The platform adapters through the exported functions: the FDEP router adapter (CCB/C, and a
// bank without a row of its own under ISFDEP) over the fake mrapi.so, the NVCP client adapter
// (CCB/U) over the fake NVCP.so, and the draft adapter (ECD/N) over the fake MQCom.so. The fakes record what they got; the host's answers are
// compared byte for byte.
#include <dlfcn.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "channels/MrApi.h"
#include "foundation/Base64.h"
#include "peers/LoopbackHttpServer.h"
#include "security/Compression.h"
#include "support/BankDriver.h"
#include "support/TestSupport.h"

namespace {

using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using testsupport::BankDriver;
using testsupport::BankRun;
using testsupport::ScopedEnv;

const std::string kInstallDir = NORVABANK_TEST_INSTALL_DIR;

const char kFepAccepted[] =
    "<FEPPGK>\r\n<INFO>\r\n<RETCOD>0</RETCOD>\r\n<ERRMSG>SUCCESS</ERRMSG>\r\n</INFO>\r\n</FEPPGK>";
const char kNoticeHead[] = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><elXmlIniPlus>";

// Builds the expected answer with one elXmlProperty per bank answer. An empty list still gives a
// document, with a Section that holds nothing; the tests tell that apart from "(null)", where no
// document came back.
std::string NoticeAnswer(const std::vector<std::string>& answers) {
    std::string xml = std::string(kNoticeHead) + "<Section SectionName=\"BNKFILDAT\">";
    for (const std::string& a : answers) {
        xml += "<elXmlProperty><Attribute key=\"FILCNT\" value=\"" + Base64Encode(a) + "\"/></elXmlProperty>";
    }
    return xml + "</Section></elXmlIniPlus>";
}

std::string Gzip(const std::string& plain) {
    std::string packed;
    EXPECT_EQ(0, GzipCompress(plain, packed));
    return packed;
}

// The fake router, reached through the same file the library loads. Held open for the whole
// program: its records of handles must stay reachable after the library lets it go.
class FakeRouter {
public:
    // Resetting is the default, so a fixture starts with an empty fake. CheckRouter passes false
    // because it reads the records of a request already sent, which a reset would wipe.
    explicit FakeRouter(bool reset = true) : m_handle(Handle()) {
        if (m_handle && reset) Fn<void (*)()>("FakeMrReset")();
    }
    static void* Handle() {
        // dlopen of a file that is already loaded returns the same library, so the fake's globals
        // seen here are the ones the adapter writes to. The static keeps one reference that is not
        // closed again. RTLD_LOCAL keeps the fake's symbols out of the global scope, hence the
        // lookups through dlsym.
        static void* handle = dlopen((kInstallDir + "/plugin/mrapi.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        return handle;
    }
    bool Loaded() const { return m_handle != nullptr; }
    // The caller supplies the exact function pointer type, and nothing checks it against the
    // symbol. The result is called without a null test, so Loaded() has to be asserted before this
    // is used.
    template <class F>
    F Fn(const char* name) const {
        return reinterpret_cast<F>(dlsym(m_handle, name));
    }
    std::string Text(const char* name) const {
        char out[4096] = {0};
        Fn<void (*)(char*, int)>(name)(out, sizeof out);
        return out;
    }
    // The length is passed along with the data, so the fake need not look for a terminating zero
    // in the answer.
    void Queue(const std::string& package, const std::string& data) const {
        Fn<void (*)(const char*, const char*, int, int)>("FakeMrQueueAnswer")(package.c_str(), data.data(),
                                                                               static_cast<int>(data.size()), 0);
    }

private:
    void* m_handle;
};

// Builds the init text with SAPPID derived from the bank: CCB gives SACCB and TRC gives SATRC,
// which is why CheckRouter matches SA[A-Z]+. Further items go at the end, so "FETCNT=1" yields
// "... ;OUTTIM=60 ;FETCNT=1".
std::string FdepInit(const std::string& bank, const std::string& version, const std::string& more) {
    std::string text = "BNKTYP=" + bank + " ;BNKVER=" + version +
                       " ;SERVIP=127.0.0.1 ;SENDPT=9100 ;DUSRID=DU01 ;DAPPID=DAPP ;SUSRID=SU01 ;SAPPID=SA" + bank +
                       " ;LGNPWD=RouterPw9 ;WAITIM=1 ;OUTTIM=60";
    if (!more.empty()) text += " ;" + more;
    return text;
}

// ---- one table over the adapters: init, request, notice

// What a row's plug-in got, with the host's answer and the driver's folder at hand.
using SentCheck = std::function<void(const std::string& answer, const std::string& dir)>;

// One adapter's whole round trip: init, a request with a look at what the plug-in received, then a
// listening call. Parts a row does not need stay empty, and the test skips the answer comparison
// and the back-end check for them.
struct PlatformRow {
    const char* name;
    std::string initText;  // "{SIGNPT}" becomes the signing service's port
    std::string message;
    std::string answer;  // the host's answer to the request; empty: the plug-in's text, checked
    SentCheck checkSent;
    std::string inbox;       // the queue's notices for the listening call ("TYPE\tFLAG\tMESSAGE")
    std::string backEnd;     // the back end's answers
    std::string listenText;  // GetNewNotice's parameter text; "{DIR}" becomes the driver's folder
    std::string notice;      // the GetNewNotice answer
    int noticeResult;
};
void PrintTo(const PlatformRow& row, std::ostream* os) { *os << row.name; }

// Members are initialised in the order they stand here, and that order matters: the install path
// is set before the driver exists, m_driver must exist before its folder goes into the two file
// names, and those names must exist before the environment variables point at them. Destruction
// runs the other way round.
class PlatformBankTest : public ::testing::TestWithParam<PlatformRow> {
protected:
    ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    BankDriver m_driver;
    FakeRouter m_router;
    LoopbackHttpServer m_signService;  // answers "1111" to every call
    const std::string m_sentFile = m_driver.Dir() + "/mq.sent";
    const std::string m_inboxFile = m_driver.Dir() + "/mq.inbox";
    ScopedEnv m_sent{"NORVABANK_FAKE_MQ_SENT", m_sentFile.c_str()};
    ScopedEnv m_inbox{"NORVABANK_FAKE_MQ_INBOX", m_inboxFile.c_str()};
};

const std::string kPlain = "<root><a>1</a><b>二</b></root>";
// The form in which a bank answer travels: plain XML, gzipped, then Base64 inside OUT. The adapter
// hands it over undecoded, so this same text is what the expected notice carries.
const std::string kFdepAnswer = "<ANS><OUT>" + Base64Encode(Gzip(kPlain)) + "</OUT></ANS>";
const char kNvcpMessage[] = "<Request><Head><BkTxCode>P1OPME001</BkTxCode></Head><Body>付款</Body></Request>";
// 200 filler bytes for the head, then a small body. There is no PtcptSgntr element in it, and
// CheckQueue expects the text to arrive on the queue unchanged.
const std::string kEcdsText = std::string(200, 'H') + "<Doc><Drft>1</Drft></Doc>";
const std::string kEcdNotice = "<Root><MsgId><Id>E1</Id></MsgId></Root>";

void CheckRouter(const std::string& /*answer*/, const std::string& /*dir*/) {
    const FakeRouter router(false);
    EXPECT_THAT(router.Text("FakeMrLastData"), MatchesRegex("<KPXDATA>.*</KPXDATA>"));
    // The bars separate the values the router's init call received, in order: SAPPID, LGNPWD,
    // SERVIP, SENDPT and two more. The bars and dots are escaped because the pattern is a regular
    // expression.
    EXPECT_THAT(router.Text("FakeMrLastInit"), MatchesRegex("SA[A-Z]+\\|RouterPw9\\|127\\.0\\.0\\.1\\|9100\\|1\\|null"));
    // The property block is a fixed layout with a field at each offset. Comparing as C strings
    // also demands a zero byte right after each value, so leftovers behind "DU01" would fail the
    // check.
    unsigned char block[FDEP::kPropertySize] = {};
    router.Fn<void (*)(unsigned char*)>("FakeMrLastBlock")(block);
    EXPECT_STREQ("SU01", reinterpret_cast<char*>(block + FDEP::kSourceUserOffset));
    EXPECT_STREQ("DU01", reinterpret_cast<char*>(block + FDEP::kDestUserOffset));
    EXPECT_STREQ("DAPP", reinterpret_cast<char*>(block + FDEP::kDestAppOffset));
}

void CheckQueue(const std::string& /*answer*/, const std::string& dir) {
    // Three lines a message: the parameter text, the flag, the body.
    const std::string sent = testsupport::ReadFileBytes(dir + "/mq.sent");
    EXPECT_THAT(sent, HasSubstr("CONNAM=10.1.2.3 (1414)"));
    EXPECT_THAT(sent, HasSubstr("SEDQUE=RQ.OUT"));
    EXPECT_THAT(sent, ::testing::EndsWith("\n1\n" + kEcdsText + "\n"));
}

// The rows are built from the constants above during static initialisation, which follows the
// order of definition within a file, so those constants must stay above this table.
// FdepUnmatchedCode reaches the router adapter through ISFDEP=true, not through its bank code.
const PlatformRow kRows[] = {
    {"FdepCcbC", FdepInit("CCB", "C", "FETCNT=1"), "<KPXDATA>报文</KPXDATA>", kFepAccepted, CheckRouter, "", "", "",
     NoticeAnswer({kFdepAnswer}), 1},
    {"FdepUnmatchedCode", FdepInit("TRC", "N", "ISFDEP=true ;FETCNT=1"), "<KPXDATA>x</KPXDATA>", kFepAccepted,
     CheckRouter, "", "", "", NoticeAnswer({kFdepAnswer}), 1},
    {"NvcpCcbU", "BNKTYP=CCB ;BNKVER=U ;TXCODE=T0", kNvcpMessage, "",
     [](const std::string& answer, const std::string&) {
         EXPECT_THAT(answer, MatchesRegex("P1OPME001\\|[0-9]{20}\\|.*"));
         // P1OPME001 fills positions 0 to 8 and the first bar is at 9. Searching from 10 therefore
         // finds the second bar, at 30 behind the 20 digits, and the rest must be the message as
         // sent.
         EXPECT_EQ(std::string(kNvcpMessage), answer.substr(answer.find('|', 10) + 1));
     },
     "", "", "", "(null)", -8},
    // The listening call reads the queue's notices, forwards each and hands nothing out.
    {"EcdN",
     "BNKTYP=ECD ;BNKVER=N ;SERVIP=10.1.2.3 ;SENDPT=1414 ;QUEMGR=QM1 ;CHLNAM=CH1 ;SIGSVR=127.0.0.1 ;SIGNPT={SIGNPT} "
     ";SENDRQ=RQ.OUT ;FLPATH=/unused",
     "1" + kEcdsText,
     "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\r\n<FEPECDPGK>\r\n    <INFO>\r\n        <ERRMSG></ERRMSG>\r\n"
     "        <RETCOD>0</RETCOD>\r\n    </INFO>\r\n</FEPECDPGK>",
     CheckQueue, "ECDSMSG999\t1\t" + kEcdNotice + "\n",
     "[DCBNKMSG]\nSYCOMRETZ.ERRCOD=0000000\nDCRTNINSZ.RETCOD=0\n",
     "FLPATH={DIR} ;SERVIP=10.1.2.3 ;SENDPT=1414 ;CHLNAM=CH1", "(null)", 0},
};

// Replaces the first occurrence of the mark and returns the text unchanged when there is none, so
// rows without a placeholder can pass through it as well.
std::string Replaced(std::string text, const std::string& mark, const std::string& value) {
    const std::size_t at = text.find(mark);
    if (at != std::string::npos) text.replace(at, mark.size(), value);
    return text;
}

// The steps depend on their order. The signing service must be running before its port can go into
// the init text, the sent data is checked before the listening call adds traffic of its own, and
// the router's answer is queued once the request it belongs to has gone out.
TEST_P(PlatformBankTest, RequestGoesOutAndNoticesComeBack) {
    const PlatformRow& row = GetParam();
    ASSERT_TRUE(m_router.Loaded());
    ASSERT_TRUE(m_signService.Started());
    m_signService.Script({LoopbackHttpServer::Reply(200, "1111")});
    m_driver.SetConfig("LocalFile.RootDir", kInstallDir + "/");
    m_driver.ScriptBackEnd(row.backEnd);
    testsupport::WriteFileBytes(m_inboxFile, row.inbox);
    const BankRun init = m_driver.Init(Replaced(row.initText, "{SIGNPT}", std::to_string(m_signService.Port())));
    ASSERT_EQ(0, init.result) << init.error;
    const BankRun request = m_driver.Request("TRSCOD=QRYBAL", row.message);
    ASSERT_EQ(0, request.result) << request.error;
    if (!row.answer.empty()) {
        EXPECT_EQ(row.answer, request.answer);
    }
    row.checkSent(request.answer, m_driver.Dir());
    // Queued for every row, though it matters just to the two router rows; the others take their
    // notices from elsewhere.
    m_router.Queue("PKG1", kFdepAnswer);
    const BankRun notice = m_driver.GetNewNotice(Replaced(row.listenText, "{DIR}", m_driver.Dir()));
    EXPECT_EQ(row.noticeResult, notice.result) << notice.error;
    EXPECT_EQ(row.notice, notice.answer);
    if (!row.backEnd.empty()) {
        const auto exchanges = m_driver.BackEndExchanges();
        // Asserting the count first keeps exchanges[0] valid. A single exchange also means that
        // the one queued notice was forwarded once.
        ASSERT_EQ(1u, exchanges.size());
        EXPECT_THAT(exchanges[0].document, HasSubstr("value=\"" + Base64Encode(kEcdNotice) + "\""));
    }
}

INSTANTIATE_TEST_SUITE_P(, PlatformBankTest, ::testing::ValuesIn(kRows),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the FDEP router adapter

class FdepBankTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_router.Loaded());
        m_driver.SetConfig("LocalFile.RootDir", kInstallDir + "/");
    }
    // Leaves one request pending, so that answers queued afterwards have something to belong to. A
    // failed ASSERT here ends this helper alone; the calling test carries on.
    void Start(const std::string& more) {
        const BankRun init = m_driver.Init(FdepInit("CCB", "C", more));
        ASSERT_EQ(0, init.result) << init.error;
        const BankRun sent = m_driver.Request("TRSCOD=QRYBAL", "<KPXDATA/>");
        ASSERT_EQ(0, sent.result) << sent.error;
    }
    BankDriver m_driver;
    FakeRouter m_router;
};

// The rows from the second on leave out or blank a single value, which the error must name. The
// first row lacks DAPPID, SUSRID and SAPPID too, yet SENDPT is reported, so it is checked before
// them. A value of blanks counts as empty. Release lets the next row start with a fresh Init.
TEST_F(FdepBankTest, InitChecksEachRequiredValueInTurn) {
    const struct {
        const char* init;
        const char* text;
    } cases[] = {
        {"BNKTYP=CCB ;BNKVER=C ;SERVIP=127.0.0.1 ;SENDPT=   ;DUSRID=D", "银行接口参数SENDPT为空,请到交换中心增加!"},
        {"BNKTYP=CCB ;BNKVER=C ;SERVIP=h ;SENDPT=1 ;DAPPID=A ;SUSRID=S ;SAPPID=P", "参数DUSRID为空,请先配置参数"},
        {"BNKTYP=CCB ;BNKVER=C ;SERVIP=h ;SENDPT=1 ;DUSRID=D ;SUSRID=S ;SAPPID=P", "参数DAPPID为空,请先配置参数"},
        {"BNKTYP=CCB ;BNKVER=C ;SERVIP=h ;SENDPT=1 ;DUSRID=D ;DAPPID=A ;SAPPID=P", "参数SUSRID为空,请先配置参数"},
        {"BNKTYP=CCB ;BNKVER=C ;SERVIP=h ;SENDPT=1 ;DUSRID=D ;DAPPID=A ;SUSRID=S ;SAPPID= ", "参数SAPPID为空,请先配置参数"},
    };
    for (const auto& c : cases) {
        const BankRun init = m_driver.Init(c.init);
        EXPECT_EQ(1, init.result) << c.init;
        EXPECT_EQ(std::string("初始化异常：") + c.text, init.error);
        m_driver.Release();
    }
}

TEST_F(FdepBankTest, RefusedSendEndsTheRequestWithTheRouterCode) {
    ASSERT_EQ(0, m_driver.Init(FdepInit("CCB", "C", "")).result);
    // The refusal is switched on after Init, so it is the send of the request that meets it and
    // not the setup.
    m_router.Fn<void (*)(int)>("FakeMrSetSendResult")(7);
    const BankRun sent = m_driver.Request("TRSCOD=QRYBAL", "<KPXDATA/>");
    EXPECT_EQ(1, sent.result);
    EXPECT_THAT(sent.error, HasSubstr("深证通--Mr2Send异常，错误码：7"));
}

// With FETCNT=3 and FDFPST empty, the first two polls return 0 with an empty Section and the third
// returns 1 with the third answer. With FDFPST=true the three polls return 1 with one answer each.
TEST_F(FdepBankTest, OnlyTheLastAnswerGoesToTheHostUnlessEveryOneIsAskedFor) {
    for (const char* every : {"", "true"}) {
        SCOPED_TRACE(every);
        // The fixture is built once for both passes, so the fake has to be emptied by hand in
        // between.
        m_router.Fn<void (*)()>("FakeMrReset")();
        Start(std::string("FETCNT=3 ;FDFPST=") + every);
        const std::string answers[] = {"<A>1</A>", "<A>2</A>", "<A>3</A>"};
        for (int i = 0; i < 3; ++i) {
            m_router.Queue("PKG1", answers[i]);
            const BankRun notice = m_driver.GetNewNotice();
            const bool handed = i == 2 || std::string(every) == "true";
            EXPECT_EQ(handed ? 1 : 0, notice.result);
            EXPECT_EQ(handed ? NoticeAnswer({answers[i]}) : NoticeAnswer({}), notice.answer);
        }
        // Nothing pending any more: no answer at all.
        const BankRun idle = m_driver.GetNewNotice();
        // Once the third answer has been taken the request is finished. The poll then gives
        // "(null)", unlike the empty Section that reports an answer taken but held back.
        EXPECT_EQ(0, idle.result);
        EXPECT_EQ("(null)", idle.answer);
        m_driver.Release();
    }
}

// Without a positive count no answer is the last one: FDFPST "true" hands every one over,
// otherwise none, and the request stays pending for the next.
TEST_F(FdepBankTest, NonPositiveFetchCountHandsOverOnlyWithFdfpst) {
    for (const char* every : {"", "true"}) {
        for (const char* count : {"", "0", "-2"}) {
            SCOPED_TRACE(std::string(count) + "/" + every);
            m_router.Fn<void (*)()>("FakeMrReset")();
            Start(std::string("FETCNT=") + count + " ;FDFPST=" + every);
            const bool handed = std::string(every) == "true";
            // Two answers are taken in turn: if the first had ended the request, the second poll
            // would give "(null)" and fail the comparison.
            for (const char* answer : {"<A/>", "<B/>"}) {
                m_router.Queue("PKG1", answer);
                const BankRun notice = m_driver.GetNewNotice();
                EXPECT_EQ(handed ? 1 : 0, notice.result);
                EXPECT_EQ(handed ? NoticeAnswer({answer}) : NoticeAnswer({}), notice.answer);
            }
            m_driver.Release();
        }
    }
}

TEST_F(FdepBankTest, DecodingFailuresAreLoggedAndTheAnswerStillHandedOver) {
    // One byte more than the limit once unpacked, so the decoder must refuse it although the
    // packed data itself is valid gzip.
    const std::string bomb = Base64Encode(Gzip(std::string(kGzipOutputLimit + 1, 'x')));
    const struct {
        const char* name;
        std::string answer;
        std::string logged;
    } cases[] = {
        {"no OUT", "<ANS>nothing</ANS>", "解密失败。原因：base64 decode异常"},
        {"bad Base64", "<ANS><OUT>@@@@</OUT></ANS>", "解密失败。原因：base64 decode异常"},
        {"bad gzip", "<ANS><OUT>" + Base64Encode("not gzip at all") + "</OUT></ANS>", "解密失败。原因：gzip解压缩异常"},
        {"gzip bomb", "<ANS><OUT>" + bomb + "</OUT></ANS>", "解密失败。原因：gzip解压缩异常"},
        {"good", kFdepAnswer, "解密解压缩后内容为：\r\n<root>\r\n<a>1</a>\r\n<b>二</b>\r\n</root>"},
    };
    int package = 0;
    ASSERT_EQ(0, m_driver.Init(FdepInit("CCB", "C", "FETCNT=1")).result);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(0, m_driver.Request("TRSCOD=QRYBAL", "<KPXDATA/>").result);
        // A new package id per case, PKG1 to PKG5, makes the log heads below distinct, so the
        // counts of one are not upset by lines from earlier cases.
        const std::string id = "PKG" + std::to_string(++package);
        m_router.Queue(id, c.answer);
        const BankRun notice = m_driver.GetNewNotice();
        EXPECT_EQ(1, notice.result);
        // The host gets the answer exactly as the bank sent it, even when it decodes well; the
        // decoded text goes to the log alone.
        EXPECT_EQ(NoticeAnswer({c.answer}), notice.answer);
        const std::string head = "取银行数据：请求包(PkgID:" + id + ")的第1个应答包内容";
        EXPECT_EQ(1u, m_driver.LogsWith(head + c.logged).size());
        // The first 200 characters are enough to recognise the raw text, so a long answer need not
        // be found whole in one log line.
        EXPECT_EQ(1u, m_driver.LogsWith(head + "原文为:\r\n" + c.answer.substr(0, 200)).size());
    }
    // The router password never reaches the log.
    EXPECT_TRUE(m_driver.LogsWith("RouterPw9").empty());
}

// ---- the NVCP client adapter

class CcbuBankTest : public ::testing::Test {
protected:
    void Start(const std::string& more = "") {
        m_driver.ScriptBackEnd(kLogin);
        const BankRun init = m_driver.Init("BNKTYP=CCB ;BNKVER=U ;TXCODE=INIT01" + more);
        ASSERT_EQ(0, init.result) << init.error;
    }
    // The back end is asked twice in a login: DCLGNPCK supplies the login message as Base64, and
    // DCLGNPAR accepts the bank's reply to it.
    const std::string kLogin = "[DCLGNPCK]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPCKZ.MSGDAT=" +
                               Base64Encode("@@ECHO@@login") +
                               "\n[DCLGNPAR]\nSYCOMRETZ.ERRCOD=0000000\nDCLGNPARZ.RETCOD=0\n";
    ScopedEnv m_install{"NORVABANK_INSTALL_PATH", kInstallDir.c_str()};
    BankDriver m_driver;
};

// The steps share one Init, so a code left over from P1OPME001 would show in the next step, which
// must fall back to INIT01. An XML request without BkTxCode gets no such fallback and fails.
TEST_F(CcbuBankTest, TransactionCodeComesFromEachXmlRequestOnly) {
    Start();
    const struct {
        const char* message;
        int result;
        std::string has;
    } steps[] = {
        {kNvcpMessage, 0, "P1OPME001|"},
        // Not XML: the init text's code, never the one the request before left.
        {"plain text", 0, "INIT01|"},
        {"<Request><Head/></Request>", 1, "设置通讯参数异常：参数TXCODE为空,请检查通讯参数预处理"},
        {"<Request><Head><BkTxCode>X2</BkTxCode></Head>@@ERROR@@</Request>", 1, "NVCP测试错误:X2"},
        {"<Request><Head><BkTxCode>X3</BkTxCode></Head>@@NULL@@</Request>", 1, "银行返回的报文为空"},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.message);
        const BankRun run = m_driver.Request("TRSCOD=PAY", step.message);
        EXPECT_EQ(step.result, run.result) << run.error;
        // A good answer must begin with the expected code, because it is cut to that length before
        // the search. An error text may hold the expected words anywhere.
        EXPECT_THAT(step.result == 0 ? run.answer.substr(0, step.has.size()) : run.error, HasSubstr(step.has));
    }
}

// A login that comes too early waits the full interval, not the remainder: 2 s after the first
// with the default, the wait is 5000 ms and not 3000; with LGNSLP=30 and 10 s gone it is 30000 and
// not 20000. After 6 s the default no longer applies.
TEST_F(CcbuBankTest, LoginsAreSpacedByLoginSleep) {
    const struct {
        const char* name;
        std::string more;
        int secondsLater;
        long long waitMs;
    } cases[] = {
        {"default, 2 s later", "", 2, 5000},
        {"default, 6 s later", "", 6, 0},
        {"LGNSLP 0", " ;LGNSLP=0", 0, 0},
        {"LGNSLP 30, 10 s later", " ;LGNSLP=30", 10, 30000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Start(c.more);
        const std::int64_t start = m_driver.Clock().UnixMillis();
        // Slept() adds up over the driver's whole life, so each case measures from its own
        // starting value.
        const std::int64_t before = m_driver.Clock().Slept();
        const BankRun first = m_driver.Login("BNKTYP=CCB ;BNKVER=U ;LGNNAM=u1 ;LGNPWD=p1");
        ASSERT_EQ(0, first.result) << first.error;
        EXPECT_EQ(before, m_driver.Clock().Slept()) << "a first login never waits";
        m_driver.Clock().SetUnixMillis(start + c.secondsLater * 1000LL);
        ASSERT_EQ(0, m_driver.Login("BNKTYP=CCB ;BNKVER=U ;LGNNAM=u1 ;LGNPWD=p1").result);
        EXPECT_EQ(before + c.waitMs, m_driver.Clock().Slept());
        m_driver.Release();
        // Moves the clock an hour on, so that the next case's first login lies far from this
        // case's last.
        m_driver.Clock().SetUnixMillis(start + 3600 * 1000LL);
    }
}

TEST_F(CcbuBankTest, FailedLoginDoesNotDelayTheNext) {
    Start();
    m_driver.ScriptBackEnd("[DCLGNPCK]\n!fail=后台拒绝\n");
    EXPECT_EQ(1, m_driver.Login("BNKTYP=CCB ;BNKVER=U ;LGNNAM=u1").result);
    m_driver.ScriptBackEnd(kLogin);
    // The clock is not moved between the failed login and this one, so a failed attempt that
    // counted towards the spacing would show up as sleep.
    const std::int64_t before = m_driver.Clock().Slept();
    EXPECT_EQ(0, m_driver.Login("BNKTYP=CCB ;BNKVER=U ;LGNNAM=u1").result);
    EXPECT_EQ(before, m_driver.Clock().Slept());
}

TEST_F(CcbuBankTest, InitFailsWithoutBankTypeOrPlugin) {
    const BankRun noType = m_driver.Init("BNKTYP=  ;BNKVER=U ;TXCODE=T");
    EXPECT_EQ(1, noType.result);
    m_driver.Release();
    // Points the install path at the driver's own folder, where the NVCP plug-in is not to be
    // found. The object is local, so the fixture's value is back before the fixture itself is torn
    // down.
    ScopedEnv elsewhere{"NORVABANK_INSTALL_PATH", m_driver.Dir().c_str()};
    const BankRun noPlugin = m_driver.Init("BNKTYP=CCB ;BNKVER=U ;TXCODE=T");
    EXPECT_EQ(1, noPlugin.result);
    EXPECT_THAT(noPlugin.error, HasSubstr("NVCP"));
}

}  // namespace
