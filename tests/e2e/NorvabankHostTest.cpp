// The library as a host uses it: loaded with dlopen, driven only through its eight functions,
// with the sample service library's handle passed to Init, over its real channels to loopback
// banks: HTTP over the library's own client and through the host back-end library (bank codes
// without an adapter, the latter with NEWCOM=false), and a TCP socket (CCB N).
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/QVCrypt.h"
#include "norvabank.h"
#include "peers/LoopbackHttpServer.h"
#include "peers/TcpBankSimulator.h"
#include "support/ClosedPort.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

// LogTexts decodes with this same key, and SetUpTestSuite puts it in the environment before the
// library is loaded. If the two ever differ, ReadLogFolder cannot read back what the library
// wrote.
const char* const kLogKey = "20261222";
// Compared whole, for calls made before any Init on the thread and for calls made after Release.
const char* const kNoInit = "本线程尚未调用Init初始化银行接口,请先调用Init";

std::string HostLib(const char* name) { return std::string(NORVABANK_HOST_LIB_DIR) + "/" + name; }

// The eight functions of one loaded library.
struct Exports {
    // The types come from the declarations in norvabank.h, so a changed signature changes the
    // pointer type here as well. decltype does not evaluate its operand, so naming ::Init this way
    // does not link the test against the function.
    decltype(&::Init) init = nullptr;
    decltype(&::Login) login = nullptr;
    decltype(&::Logout) logout = nullptr;
    decltype(&::Request) request = nullptr;
    decltype(&::GetNewNotice) getNewNotice = nullptr;
    decltype(&::BeContinue) beContinue = nullptr;
    decltype(&::FreeBuffer) freeBuffer = nullptr;
    decltype(&::Release) release = nullptr;
};

// Fn is deduced from the member passed in, so the cast needs no type at the call. dlsym gives null
// for a name it does not find. Nothing is checked here: SetUp tests all eight pointers before a
// test may use them.
template <typename Fn>
void Bind(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
}

// The banks send this text and the tests expect it back unchanged, so a change to the wording
// needs no other edit.
const char* const kAnswer = "<KPXDATA><RETCOD>0</RETCOD><ERRMSG>交易成功</ERRMSG><BAL>1024.00</BAL></KPXDATA>";

// The body of a recorded HTTP request.
using testsupport::BodyOf;

class NorvabankHostTest : public ::testing::Test {
protected:
    // Loaded once for the whole program and never closed: the process's end unloads it, as
    // it does for the host.
    static void SetUpTestSuite() {
        // Set before the library is loaded and before the early return, so the variable is in
        // place whenever the library looks for it.
        setenv("NORVABANK_LOG_KEY", kLogKey, 1);
        // googletest runs this once for each suite, and NorvabankErrorTest inherits it, so the
        // second suite finds the library already loaded and keeps the handles and bindings of the
        // first.
        if (s_library) return;
        // RTLD_NOW makes an unresolved function fail the load here and not in the middle of a
        // test. RTLD_LOCAL keeps the symbols out of the global scope, so they are reached through
        // the handle.
        s_sc = dlopen(HostLib("sc.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        s_crypt = dlopen(HostLib("QVCrypt.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        // The host's own binding, for reading the log files back.
        if (s_crypt) QVCrypt::CreateInstance(s_crypt, "E2E");
        s_library = dlopen(NORVABANK_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
        if (s_library) {
            Bind(s_library, "Init", s_api.init);
            Bind(s_library, "Login", s_api.login);
            Bind(s_library, "Logout", s_api.logout);
            Bind(s_library, "Request", s_api.request);
            Bind(s_library, "GetNewNotice", s_api.getNewNotice);
            Bind(s_library, "BeContinue", s_api.beContinue);
            Bind(s_library, "FreeBuffer", s_api.freeBuffer);
            Bind(s_library, "Release", s_api.release);
        }
    }

    // The load failures of SetUpTestSuite are reported here, because a fatal failure in SetUp
    // keeps the test body from running with null pointers.
    void SetUp() override {
        ASSERT_NE(nullptr, s_sc);
        ASSERT_NE(nullptr, s_crypt);
        ASSERT_NE(nullptr, s_library);
        ASSERT_TRUE(m_api.init && m_api.login && m_api.logout && m_api.request && m_api.getNewNotice &&
                    m_api.beContinue && m_api.freeBuffer && m_api.release);
        ASSERT_TRUE(m_bank.Started()) << m_bank.StartError();
        ASSERT_TRUE(m_hostHttpBank.Started()) << m_hostHttpBank.StartError();
        // mkdtemp writes the chosen name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/e2e-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
        const std::string config = m_dir + "/sc.conf";
        // The unnamed stream is destroyed at the end of this statement, which flushes and closes
        // the file. It is therefore complete when the reload below reads it.
        std::ofstream(config, std::ios::binary) << "BaseInfo.AppName=E2E\n"
                                                << "ExtInfo.logPath=" << m_dir << "/logs/\n"
                                                << "LocalFile.RootDir=" << m_dir << "\n"
                                                << "Module.Application.QVCrypt=" << HostLib("QVCrypt.so") << "\n"
                                                << "Module.Application.QVCom=" << HostLib("QVCom.so") << "\n";
        // The path is new for each test, so the variable has to be set before the reset and reload
        // that follow.
        setenv("NORVABANK_SAMPLE_SC_CONFIG", config.c_str(), 1);
        // The library binds the service library once; this test's configuration is read now.
        reinterpret_cast<void (*)()>(dlsym(s_sc, "sample_sc_reset"))();
        // Comes last in SetUp: by now the file is written, the variable points to it and the state
        // of the previous test has been reset.
        reinterpret_cast<int (*)()>(dlsym(s_sc, "sample_sc_reload"))();
    }

    void TearDown() override { DeleteDirectory(m_dir, true); }

    // The counter function has five outputs. Only the first two matter here, and null is passed
    // for the rest.
    void ScCounters(int& allocated, int& freed) {
        using Fn = void (*)(int*, int*, int*, int*, int*);
        reinterpret_cast<Fn>(dlsym(s_sc, "sample_sc_counters"))(&allocated, &freed, nullptr, nullptr, nullptr);
    }

    // Every log entry below the log root, whatever the day folders are.
    std::vector<std::string> LogTexts() {
        // The folders are laid out as root, year, day. Both levels are listed and not computed
        // from the clock, so a run across midnight still finds its entries.
        std::vector<std::string> texts;
        const std::string root = m_dir + "/logs/";
        for (const std::string& year : Children(root)) {
            for (const std::string& day : Children(root + year + "/")) {
                std::vector<LogEntry> entries;
                std::string error;
                // EXPECT and not ASSERT, because a fatal assertion returns without a value and
                // does not compile in a function that returns one. One unreadable folder is
                // reported and the others are still read.
                EXPECT_TRUE(ReadLogFolder(root + year + "/" + day + "/", kLogKey, entries, &error)) << error;
                // The file name is put in front so that a search can also ask where an entry was
                // written: "TST_01.log:" matches the name part.
                for (const LogEntry& entry : entries) texts.push_back(entry.file + ":" + entry.text);
            }
        }
        return texts;
    }
    // Looks for part anywhere inside a single entry, so a text spread over two entries is not
    // found. The folders are read again on each call. With no entries at all the answer is false,
    // so an expected false proves something only next to a search that succeeds.
    bool Logged(const std::string& part) {
        for (const std::string& text : LogTexts()) {
            if (text.find(part) != std::string::npos) return true;
        }
        return false;
    }
    // Names that start with a dot are left out, which drops "." and ".." and keeps the walk from
    // going in circles. A folder that cannot be opened gives an empty list, and the order is
    // whatever readdir returns.
    static std::vector<std::string> Children(const std::string& folder) {
        std::vector<std::string> names;
        if (DIR* dir = opendir(folder.c_str())) {
            while (const dirent* entry = readdir(dir)) {
                if (entry->d_name[0] != '.') names.push_back(entry->d_name);
            }
            closedir(dir);
        }
        return names;
    }

    // One request; the answer handed out is given back at once.
    int Ask(const std::string& header, const std::string& message, std::string& answer, std::string& error) {
        // Starts as null so that a call which hands out nothing shows up as "(null)" and can be
        // told from an empty answer.
        char* out = nullptr;
        char err[512] = {0};
        const int rc = m_api.request(header.c_str(), message.c_str(), &out, err, sizeof err);
        // The copy has to be made before freeBuffer below, after which out may no longer be read.
        answer = out ? out : "(null)";
        error = err;
        // Called after failures too, when out may still be null.
        m_api.freeBuffer(out);
        return rc;
    }
    // A code without an adapter on the library's own HTTP client (connector type 4) to m_bank.
    std::string IcbInit(const std::string& extra = "") const {
        // The extra text goes last and must bring its own " ;" separator. InitFailuresAndCutTexts
        // uses this to give SERVIP a second time with an empty value.
        return "BNKTYP=TST ;BNKVER=A ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(m_bank.Port()) +
               " ;CMDSTR=/icb ;CTNTYP=text/xml ;HTTPOT=10" + extra;
    }
    // A code without an adapter: the base adapter through the host back-end library's HTTP
    // call (connector type 1) to m_hostHttpBank.
    std::string HostHttpInit(const std::string& extra = "") const {
        // This points to a different server from IcbInit, so the requests of the two channels are
        // recorded and counted apart.
        return "BNKTYP=SMP ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(m_hostHttpBank.Port()) +
               " ;CMDSTR=/smp ;CTNTYP=text/xml ;HTTPOT=10 ;NEWCOM=false" + extra;
    }

    // The handles and bindings are shared by every test of both fixtures, while the folder and the
    // two banks below are new for each test.
    static void* s_sc;
    static void* s_crypt;
    static void* s_library;
    static Exports s_api;
    const Exports& m_api = s_api;
    std::string m_dir;
    // googletest builds a new fixture object for each test, so recorded requests and connection
    // counts start afresh.
    LoopbackHttpServer m_bank;
    LoopbackHttpServer m_hostHttpBank;
};

void* NorvabankHostTest::s_sc = nullptr;
void* NorvabankHostTest::s_crypt = nullptr;
void* NorvabankHostTest::s_library = nullptr;
Exports NorvabankHostTest::s_api;


// Six threads each hold a full conversation: Init, two Logins, twenty Requests, a notice query, a
// continued query, Logout and Release. Threads 0, 2 and 4 talk to m_bank, and 1, 3 and 5 to
// m_hostHttpBank. What the banks recorded is then compared with what the threads sent.
TEST_F(NorvabankHostTest, ThreadsRunTheWholeConversationAtOnce) {
    // One reply is scripted for each bank, and each of its 60 requests is expected to be answered
    // with it.
    m_bank.Script({LoopbackHttpServer::Reply(200, kAnswer, "text/xml")});
    m_hostHttpBank.Script({LoopbackHttpServer::Reply(200, kAnswer, "text/xml")});
    constexpr int kThreads = 6, kRequests = 20;
    // Sized before the threads start and never resized, and each thread writes only its own
    // element, so no lock is needed.
    std::vector<std::string> problems(kThreads);
    auto host = [&](int index) {
        std::string& problem = problems[index];
        char err[512] = {0};
        const bool own = index % 2 == 0;
        const std::string secret = " ;LGNPWD=secret" + std::to_string(index);
        const std::string init = own ? IcbInit(secret) : HostHttpInit(secret);
        if (m_api.init(init.c_str(), s_sc, index, 0, err, sizeof err) != 0) problem += std::string("Init:") + err;
        const std::string bank = own ? "TST" : "SMP";
        const std::string check = "BNKTYP=" + bank + " ;SERVIP=127.0.0.1 ;SENDPT=" +
                                  std::to_string(own ? m_bank.Port() : m_hostHttpBank.Port());
        // With LGNCHK=false this login must not connect. The connection count at the end would be
        // 66 and not 63 for each bank if it did.
        if (m_api.login(("BNKTYP=" + bank + " ;LGNCHK=false").c_str(), err, sizeof err) != 0)
            problem += std::string("Login:") + err;
        if (m_api.login(check.c_str(), err, sizeof err) != 0) problem += std::string("Check:") + err;

        for (int i = 0; i < kRequests; ++i) {
            // Thread number and round make each message unique, such as 2-7 for thread 2 in round
            // 7. A lost, doubled or mixed-up request can therefore be named below.
            const std::string message = "<REQ><KPXDATA><ACC>" + std::to_string(index) + "-" + std::to_string(i) +
                                        "</ACC></KPXDATA></REQ>";
            std::string answer, error;
            if (Ask("TRSCOD=QRYBAL", message, answer, error) != 0 || answer != kAnswer) {
                problem += "Request:" + error + answer;
            }
        }
        char* out = nullptr;
        // Here -8 is the expected result and not an error of the test, and out must still be null.
        // The text in err is not looked at.
        if (m_api.getNewNotice("", &out, err, sizeof err) != -8 || out) problem += "Notice";
        // No CONMAX in the init text: no continued query at all.
        if (m_api.beContinue("", "S", "F", "TRSCOD=Q", "<a/>", "<b/>", &out, 1, err, sizeof err) != 2 || out ||
            std::string(err) != "查询次数超过最大限制!") {
            problem += std::string("BeContinue:") + err;
        }
        // Has to come before release, because the same call afterwards returns 1 with kNoInit.
        if (m_api.logout(err, sizeof err) != 0) problem += std::string("Logout:") + err;
        m_api.release();
        // After Release the thread is back to having no context.
        if (m_api.logout(err, sizeof err) != 1 || std::string(err) != kNoInit) problem += "AfterRelease";
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(host, i);
    // The joins make the problem texts and the recorded requests complete before the main thread
    // reads them.
    for (std::thread& t : threads) t.join();
    for (int i = 0; i < kThreads; ++i) EXPECT_EQ("", problems[i]) << "thread " << i;

    // Every request reached the bank of its thread's channel once, byte for byte.
    for (const LoopbackHttpServer* bank : {&m_bank, &m_hostHttpBank}) {
        const bool own = bank == &m_bank;
        std::vector<std::string> bodies;
        for (const std::string& request : bank->Requests()) bodies.push_back(BodyOf(request));
        // Three threads for each bank with twenty requests each give 60.
        EXPECT_EQ(static_cast<std::size_t>(kThreads / 2 * kRequests), bodies.size());
        // Starts at 0 or 1 and steps by 2, which must match the index % 2 choice in the thread
        // function.
        for (int index = own ? 0 : 1; index < kThreads; index += 2) {
            for (int i = 0; i < kRequests; ++i) {
                const std::string message = "<REQ><KPXDATA><ACC>" + std::to_string(index) + "-" +
                                            std::to_string(i) + "</ACC></KPXDATA></REQ>";
                EXPECT_EQ(1, std::count(bodies.begin(), bodies.end(), message)) << message;
            }
        }
        // The front-end checks opened a connection each and sent nothing.
        EXPECT_EQ(kThreads / 2 * (kRequests + 1), bank->Connections());
    }
    // Read only after each thread has released its context. A buffer still held would make the two
    // counts differ.
    int allocated = 0, freed = 0;
    ScCounters(allocated, freed);
    EXPECT_EQ(allocated, freed);
}

// Both threads use the same init text, so nothing but the thread tells their contexts apart.
TEST_F(NorvabankHostTest, TwoThreadsOfOneBankAndVersionGetTwoAdapters) {
    m_bank.Script({LoopbackHttpServer::Reply(200, kAnswer, "text/xml")});
    char err[256] = {0};
    ASSERT_EQ(0, m_api.init(IcbInit().c_str(), s_sc, 0, 0, err, sizeof err)) << err;
    // Joined at once, so the second thread has come and gone, Release included, before this thread
    // sends its request.
    std::thread([&] {
        char threadErr[256] = {0};
        EXPECT_EQ(0, m_api.init(IcbInit().c_str(), s_sc, 0, 0, threadErr, sizeof threadErr)) << threadErr;
        m_api.release();
    }).join();
    // The other thread's Release took its own adapter, not this one.
    std::string answer, error;
    EXPECT_EQ(0, Ask("TRSCOD=Q", "<KPXDATA><A>1</A></KPXDATA>", answer, error)) << error;
    EXPECT_EQ(kAnswer, answer);
    m_api.release();
    // This thread's own Release does end its context: the request that worked a moment ago is now
    // refused.
    EXPECT_EQ(1, Ask("TRSCOD=Q", "<KPXDATA><A>1</A></KPXDATA>", answer, error));
    EXPECT_EQ(kNoInit, error);
}

TEST_F(NorvabankHostTest, SocketBankGetsTheRequestAndTheFrontEndCheck) {
    peers::TcpBankSimulator bank;
    const std::string message = "<KPXDATA><ACC>6222</ACC></KPXDATA>";
    // The scripts follow the order of the connections: first the login check, which must close
    // without sending, then the request. Swapping them would make both mismatch.
    bank.Script({peers::ExpectClose()});
    bank.Script({peers::Expect(message), peers::Close()});
    char err[256] = {0};
    const std::string init = "BNKTYP=HXB ;BNKVER=N ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(bank.Port()) +
                             " ;TIMOUT=10000";
    ASSERT_EQ(0, m_api.init(init.c_str(), s_sc, 0, 0, err, sizeof err)) << err;
    const std::string login = "BNKTYP=HXB ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(bank.Port());
    EXPECT_EQ(0, m_api.login(login.c_str(), err, sizeof err)) << err;
    std::string answer, error;
    // The bank closes before its end marker: the request goes out, the call reports it.
    EXPECT_NE(0, Ask("TRSCOD=QRYBAL", message, answer, error));
    EXPECT_NE("", error);
    // The failed request alone does not show what was sent. This confirms that the simulator saw
    // the expected bytes and the silent check.
    EXPECT_EQ("", bank.Mismatch());
    m_api.release();
}

TEST_F(NorvabankHostTest, FrontEndThatDoesNotAnswerFailsTheLogin) {
    const unsigned short port = testsupport::ClosedPort();
    char err[512] = {0};
    // Init names the port of m_bank, which is listening, and the login names the closed one. The
    // failure thus shows that the login checks the address in its own text.
    ASSERT_EQ(0, m_api.init(IcbInit().c_str(), s_sc, 0, 0, err, sizeof err)) << err;
    const std::string login = "BNKTYP=TST ;SERVIP=127.0.0.1 ;SENDPT=" + std::to_string(port);
    EXPECT_EQ(1, m_api.login(login.c_str(), err, sizeof err));
    // Only the address and the lead-in are compared. The reason behind them is left open.
    EXPECT_NE(std::string::npos, std::string(err).find("对方地址：127.0.0.1:" + std::to_string(port) + "，错误原因:"))
        << err;
    m_api.release();
}

struct ErrorCase {
    const char* name;
    LoopbackHttpServer::Answer answer;
    const char* initExtra;  // appended to the TST init text
    const char* message;
    int expected;
    const char* text;       // the whole text the host gets
    int requestsAtBank;
};

// The last column tells failures after sending from those before it. A bank that hangs up has seen
// exactly one request, so the call is not repeated, while a line break in URLPARAM is refused
// before anything leaves. An answer of two blanks counts as empty.
const ErrorCase kErrors[] = {
    {"BankHangsUp", {"", 0, true}, "", "<KPXDATA><A>1</A></KPXDATA>", 1,
     "接收HTTP响应失败: 错误码:52, Empty reply from server", 1},
    {"BlankAnswer", LoopbackHttpServer::Reply(200, "  "), "", "<KPXDATA><A>1</A></KPXDATA>", 1,
     "返回业务报文处理失败,原因： 银行返回的报文为空", 1},
    {"UrlParamWithLineBreak", LoopbackHttpServer::Reply(200, kAnswer), "",
     "<KPXDATA><URLPARAM>a\r\nb</URLPARAM></KPXDATA>", 1, "发送到对方银行失败,原因:URLPARAM含有控制字符,拒绝发送", 0},
};

// googletest finds this by argument-dependent lookup and prints the case name in place of the raw
// bytes of the struct.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.name; }

// WithParamInterface adds only the parameter. TestWithParam would bring in a second
// ::testing::Test base beside that of NorvabankHostTest.
class NorvabankErrorTest : public NorvabankHostTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(NorvabankErrorTest, FailureTextsReachTheHostByteForByte) {
    const ErrorCase& c = GetParam();
    m_bank.Script({c.answer});
    char err[256] = {0};
    ASSERT_EQ(0, m_api.init(IcbInit(c.initExtra).c_str(), s_sc, 0, 0, err, sizeof err)) << err;
    std::string answer, error;
    EXPECT_EQ(c.expected, Ask("TRSCOD=X", c.message, answer, error));
    EXPECT_EQ(c.text, error);
    // Ask gives this text only when the out pointer is still null, so a failed request hands out
    // no buffer.
    EXPECT_EQ("(null)", answer);
    EXPECT_EQ(static_cast<std::size_t>(c.requestsAtBank), m_bank.Requests().size());
    m_api.release();
}

// The empty first argument leaves the suite name without a prefix. The case names become test
// names, so they must be unique and made of letters and digits.
INSTANTIATE_TEST_SUITE_P(, NorvabankErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NorvabankHostTest, InitFailuresAndCutTexts) {
    char err[256] = {0};
    // Null and empty init data are told apart: each has its own text.
    EXPECT_EQ(1, m_api.init(nullptr, s_sc, 0, 0, err, sizeof err));
    EXPECT_STREQ("银行DLL初始化数据为空！", err);
    EXPECT_EQ(1, m_api.init("", s_sc, 0, 0, err, sizeof err));
    EXPECT_STREQ("初始化异常：银行接口参数为空,请联系运维人员!", err);
    // The size counts the terminating null, which leaves 11 bytes. At two bytes a character the
    // first five take 10, and the sixth would need bytes 11 and 12, so the text ends after the
    // fifth.
    EXPECT_EQ(1, m_api.init("BNKTYP=TST", s_sc, 0, 0, err, 12));
    EXPECT_STREQ("初始化异常", err);  // 11 bytes allowed: the sixth character would not fit whole
    // SERVIP appears twice here, and the empty value at the end is the one that counts.
    EXPECT_EQ(1, m_api.init(IcbInit(" ;SERVIP=").c_str(), s_sc, 0, 0, err, sizeof err));
    EXPECT_STREQ("初始化异常：银行接口参数SERVIP为空,请到交换中心增加!", err);
    m_api.release();
}

TEST_F(NorvabankHostTest, LogLinesAreWrittenAndSecretsMasked) {
    // Serves as both request and answer, so the two log entries differ only in their first line.
    const std::string message = "<R><KPXDATA><A>1</A></KPXDATA></R>";
    m_bank.Script({LoopbackHttpServer::Reply(200, message, "text/xml")});
    char err[256] = {0};
    ASSERT_EQ(0, m_api.init(IcbInit(" ;LGNPWD=topsecret ;SFTPCP=k2 ;MYPW=k3").c_str(), s_sc, 0, 0, err, sizeof err))
        << err;
    std::string answer, error;
    ASSERT_EQ(0, Ask("TRSCOD=QRY", message, answer, error)) << error;
    m_api.release();
    EXPECT_TRUE(Logged("TST_01.log:"));
    // The fields are logged in alphabetical order and not as given: SFTPCP comes before MYPW in
    // the init text but after it here. Masked values become six stars whatever their length, so
    // "k2" and "topsecret" look the same.
    EXPECT_TRUE(Logged("[TST][Init]: BNKTYP=TST ;BNKVER=A ;CMDSTR=/icb ;CTNTYP=text/xml ;HTTPOT=10 ;LGNPWD=****** "
                       ";MYPW=****** ;SENDPT=" + std::to_string(m_bank.Port()) + " ;SERVIP=127.0.0.1 ;SFTPCP=******\r\n"));
    // The log breaks the line between neighbouring tags but keeps an element with text, such as
    // <A>1</A>, on one line. The message sent to the bank has no such breaks.
    EXPECT_TRUE(Logged("[TST][Request]: TRSCOD=QRY\r\n<R>\r\n<KPXDATA>\r\n<A>1</A>\r\n</KPXDATA>\r\n</R>\r\n"));
    EXPECT_TRUE(Logged("[TST][Response]: \r\n<R>\r\n<KPXDATA>\r\n<A>1</A>\r\n</KPXDATA>\r\n</R>\r\n"));
    // Means something only because the searches above found entries in the same log.
    EXPECT_FALSE(Logged("topsecret"));
}

// The context belongs to the thread, and googletest runs the tests one after another on the same
// one. A test that leaves out its Release would therefore make this one fail.
TEST_F(NorvabankHostTest, ThreadWithoutInitGetsAClearTextFromEveryCall) {
    char err[256];
    char* out = nullptr;
    // err is overwritten before each call. Otherwise the text of the previous call would still be
    // there, and a call that wrote nothing would pass.
    std::strcpy(err, "x");
    EXPECT_EQ(1, m_api.login("BNKTYP=TST", err, sizeof err));
    EXPECT_STREQ(kNoInit, err);
    std::strcpy(err, "x");
    EXPECT_EQ(1, m_api.logout(err, sizeof err));
    EXPECT_STREQ(kNoInit, err);
    std::strcpy(err, "x");
    EXPECT_EQ(1, m_api.request("TRSCOD=A", "<KPXDATA/>", &out, err, sizeof err));
    EXPECT_STREQ(kNoInit, err);
    std::strcpy(err, "x");
    EXPECT_EQ(1, m_api.getNewNotice("", &out, err, sizeof err));
    EXPECT_STREQ(kNoInit, err);
    std::strcpy(err, "x");
    // The continued query reports the missing context with -1, unlike the other calls, which
    // return 1.
    EXPECT_EQ(-1, m_api.beContinue("", "", "", "", "", "", &out, 1, err, sizeof err));
    EXPECT_STREQ(kNoInit, err);
    EXPECT_EQ(nullptr, out);
    // A null buffer and a Release without a context must both be harmless to the host.
    m_api.freeBuffer(nullptr);
    m_api.release();
    EXPECT_EQ(0, m_bank.Connections());
}

TEST_F(NorvabankHostTest, OnlyTheExportsCanBeFound) {
    // The first three are mangled C++ names, the last a plain one. They must follow the sources:
    // after a rename or a changed parameter the old string is not found either, and the check
    // would pass without testing anything.
    EXPECT_EQ(nullptr, dlsym(s_library, "_ZN12CBankManager11GetInstanceEv"));
    EXPECT_EQ(nullptr, dlsym(s_library, "_Z15GetKpxDataValueRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S6_b"));
    EXPECT_EQ(nullptr, dlsym(s_library, "_Z29SetConnectorFactoryForTestingPFP12CBaseConnectiE"));
    EXPECT_EQ(nullptr, dlsym(s_library, "LibraryStart"));
}

}  // namespace
