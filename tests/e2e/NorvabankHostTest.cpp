// The library as a host uses it: loaded with dlopen, driven only through its eight functions,
// with the sample service library's handle passed to Init and the test connector library
// standing in for every bank (NORVABANK_TEST_CONNECTOR).
#include <dirent.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/QVCrypt.h"
#include "norvabank.h"
#include "tools/LogReader.h"

namespace {

const char* const kLogKey = "20261222";
const char* const kNoInit = "本线程尚未调用Init初始化银行接口,请先调用Init";

std::string HostLib(const char* name) { return std::string(NORVABANK_HOST_LIB_DIR) + "/" + name; }

// The eight functions of one loaded library.
struct Exports {
    decltype(&::Init) init = nullptr;
    decltype(&::Login) login = nullptr;
    decltype(&::Logout) logout = nullptr;
    decltype(&::Request) request = nullptr;
    decltype(&::GetNewNotice) getNewNotice = nullptr;
    decltype(&::BeContinue) beContinue = nullptr;
    decltype(&::FreeBuffer) freeBuffer = nullptr;
    decltype(&::Release) release = nullptr;
};

template <typename Fn>
void Bind(void* module, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(module, name));
}

// The test connector library's script controls.
struct Connector {
    void (*reset)() = nullptr;
    void (*addRule)(const char*, int, const char*, const char*, const char*, int) = nullptr;
    void (*setConnection)(int, const char*) = nullptr;
    long (*count)(const char*) = nullptr;
    int (*last)(const char*, char*, int) = nullptr;
};

class NorvabankHostTest : public ::testing::Test {
protected:
    // Loaded once for the whole program and never closed: the process's end unloads it, as
    // it does for the host.
    static void SetUpTestSuite() {
        setenv("NORVABANK_TEST_CONNECTOR", NORVABANK_TEST_CONNECTOR_PATH, 1);
        setenv("NORVABANK_LOG_KEY", kLogKey, 1);
        if (s_library) return;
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
        s_connectorModule = dlopen(NORVABANK_TEST_CONNECTOR_PATH, RTLD_NOW | RTLD_LOCAL);
        if (s_connectorModule) {
            Bind(s_connectorModule, "test_connector_reset", s_connector.reset);
            Bind(s_connectorModule, "test_connector_add_rule", s_connector.addRule);
            Bind(s_connectorModule, "test_connector_set_connection", s_connector.setConnection);
            Bind(s_connectorModule, "test_connector_count", s_connector.count);
            Bind(s_connectorModule, "test_connector_last", s_connector.last);
        }
    }

    void SetUp() override {
        ASSERT_NE(nullptr, s_sc);
        ASSERT_NE(nullptr, s_crypt);
        ASSERT_NE(nullptr, s_library);
        ASSERT_TRUE(m_api.init && m_api.login && m_api.logout && m_api.request && m_api.getNewNotice &&
                    m_api.beContinue && m_api.freeBuffer && m_api.release);
        ASSERT_NE(nullptr, s_connectorModule);
        ASSERT_TRUE(m_connector.reset && m_connector.addRule && m_connector.setConnection && m_connector.count &&
                    m_connector.last);
        char pattern[] = "/tmp/e2e-XXXXXX";
        ASSERT_NE(nullptr, mkdtemp(pattern));
        m_dir = pattern;
        const std::string config = m_dir + "/sc.conf";
        std::ofstream(config, std::ios::binary) << "BaseInfo.AppName=E2E\n"
                                                << "ExtInfo.logPath=" << m_dir << "/logs/\n"
                                                << "LocalFile.RootDir=" << m_dir << "\n"
                                                << "Module.Application.QVCrypt=" << HostLib("QVCrypt.so") << "\n"
                                                << "Module.Application.QVCom=" << HostLib("QVCom.so") << "\n";
        setenv("NORVABANK_SAMPLE_SC_CONFIG", config.c_str(), 1);
        // The library binds the service library once; this test's configuration is read now.
        reinterpret_cast<void (*)()>(dlsym(s_sc, "sample_sc_reset"))();
        reinterpret_cast<int (*)()>(dlsym(s_sc, "sample_sc_reload"))();
        m_connector.reset();
    }

    void TearDown() override { DeleteDirectory(m_dir, true); }

    void ScCounters(int& allocated, int& freed) {
        using Fn = void (*)(int*, int*, int*, int*, int*);
        reinterpret_cast<Fn>(dlsym(s_sc, "sample_sc_counters"))(&allocated, &freed, nullptr, nullptr, nullptr);
    }

    // Every log entry below the log root, whatever the day folders are.
    std::vector<std::string> LogTexts() {
        std::vector<std::string> texts;
        const std::string root = m_dir + "/logs/";
        for (const std::string& year : Children(root)) {
            for (const std::string& day : Children(root + year + "/")) {
                std::vector<LogEntry> entries;
                std::string error;
                EXPECT_TRUE(ReadLogFolder(root + year + "/" + day + "/", kLogKey, entries, &error)) << error;
                for (const LogEntry& entry : entries) texts.push_back(entry.file + ":" + entry.text);
            }
        }
        return texts;
    }
    bool Logged(const std::string& part) {
        for (const std::string& text : LogTexts()) {
            if (text.find(part) != std::string::npos) return true;
        }
        return false;
    }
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
        char* out = nullptr;
        char err[512] = {0};
        const int rc = m_api.request(header.c_str(), message.c_str(), &out, err, sizeof err);
        answer = out ? out : "(null)";
        error = err;
        m_api.freeBuffer(out);
        return rc;
    }
    std::string LastSent() {
        char buf[4096] = {0};
        m_connector.last("sent", buf, sizeof buf);
        return buf;
    }

    static void* s_sc;
    static void* s_crypt;
    static void* s_library;
    static void* s_connectorModule;
    static Exports s_api;
    static Connector s_connector;
    const Exports& m_api = s_api;
    const Connector& m_connector = s_connector;
    std::string m_dir;
};

void* NorvabankHostTest::s_sc = nullptr;
void* NorvabankHostTest::s_crypt = nullptr;
void* NorvabankHostTest::s_library = nullptr;
void* NorvabankHostTest::s_connectorModule = nullptr;
Exports NorvabankHostTest::s_api;
Connector NorvabankHostTest::s_connector;

const char* const kRefusal =
    "<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>账户余额不足</ERRMSG>\r\n</KPXDATA>";

TEST_F(NorvabankHostTest, ThreadsRunTheWholeConversationAtOnce) {
    m_connector.addRule("<ACC>9999</ACC>", 0, kRefusal, "", "", 0);
    constexpr int kThreads = 6;
    std::vector<std::string> problems(kThreads);
    std::vector<int> types(kThreads, -1);
    auto host = [&](int index) {
        std::string& problem = problems[index];
        char err[512] = {0};
        const std::string bank = index % 2 == 0 ? "ICB" : "CCB";
        const std::string version = index % 2 == 0 ? "A" : "N";
        const std::string init = "BNKTYP=" + bank + " ;BNKVER=" + version + " ;SERVIP=127.0.0.1 ;LGNPWD=secret" +
                                 std::to_string(index);
        if (m_api.init(init.c_str(), s_sc, index, 0, err, sizeof err) != 0) problem += std::string("Init:") + err;
        char type[16] = {0};
        m_connector.last("type", type, sizeof type);
        types[index] = std::atoi(type);
        if (m_api.login("BNKTYP=ICB ;LGNCHK=false", err, sizeof err) != 0) problem += std::string("Login:") + err;
        if (m_api.login("BNKTYP=ICB", err, sizeof err) != 0) problem += std::string("Check:") + err;

        for (int i = 0; i < 20; ++i) {
            const std::string message = "<REQ><KPXDATA><ACC>" + std::to_string(index) + "-" + std::to_string(i) +
                                        "</ACC></KPXDATA></REQ>";
            std::string answer, error;
            if (Ask("TRSCOD=QRYBAL", message, answer, error) != 0 || answer != message) {
                problem += "Request:" + error + answer;
            }
        }
        std::string answer, error;
        if (Ask("TRSCOD=PAY", "<KPXDATA><ACC>9999</ACC></KPXDATA>", answer, error) != 0 || answer != kRefusal) {
            problem += "Refusal:" + error + answer;
        }

        char* out = nullptr;
        if (m_api.getNewNotice("", &out, err, sizeof err) != -8 || out) problem += "Notice";
        // No CONMAX in the init text: no continued query at all.
        if (m_api.beContinue("", "S", "F", "TRSCOD=Q", "<a/>", "<b/>", &out, 1, err, sizeof err) != 2 || out ||
            std::string(err) != "查询次数超过最大限制!") {
            problem += std::string("BeContinue:") + err;
        }
        if (m_api.logout(err, sizeof err) != 0) problem += std::string("Logout:") + err;
        m_api.release();
        // After Release the thread is back to having no context.
        if (m_api.logout(err, sizeof err) != 1 || std::string(err) != kNoInit) problem += "AfterRelease";
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i) threads.emplace_back(host, i);
    for (std::thread& t : threads) t.join();

    for (int i = 0; i < kThreads; ++i) {
        EXPECT_EQ("", problems[i]) << "thread " << i;
        // ICB A comes over HTTP (NEWCOM absent), CCB N over a socket.
        EXPECT_EQ(i % 2 == 0 ? 4 : 2, types[i]) << "thread " << i;
    }
    // One adapter, and so one connector, per thread, each deleted by its Release.
    EXPECT_EQ(kThreads, m_connector.count("created"));
    EXPECT_EQ(kThreads, m_connector.count("destroyed"));
    EXPECT_EQ(kThreads * 21, m_connector.count("sends"));
    int allocated = 0, freed = 0;
    ScCounters(allocated, freed);
    EXPECT_EQ(allocated, freed);
}

TEST_F(NorvabankHostTest, TwoThreadsOfOneBankAndVersionGetTwoAdapters) {
    char err[256] = {0};
    ASSERT_EQ(0, m_api.init("BNKTYP=ICBC ;BNKVER=A ;SERVIP=1", s_sc, 0, 0, err, sizeof err)) << err;
    std::thread([&] {
        char threadErr[256] = {0};
        EXPECT_EQ(0, m_api.init("BNKTYP=ICBC ;BNKVER=A ;SERVIP=1", s_sc, 0, 0, threadErr, sizeof threadErr))
            << threadErr;
        m_api.release();
    }).join();
    EXPECT_EQ(2, m_connector.count("created"));
    EXPECT_EQ(1, m_connector.count("destroyed"));
    m_api.release();
    EXPECT_EQ(2, m_connector.count("destroyed"));
}

struct ErrorCase {
    const char* name;
    const char* contains;  // rule trigger; empty: no rule
    int result;
    const char* reply;
    const char* error;
    const char* setParamError;
    int throws;
    const char* message;
    int expected;
    const char* text;
};

const ErrorCase kErrors[] = {
    {"SendFails", "FAIL", 5, "", "连接银行前置机超时", "", 0, "<KPXDATA>FAIL</KPXDATA>", 5, "连接银行前置机超时"},
    {"SetParamRefuses", "SETP", 0, "", "", "设置通讯参数异常：参数SERVIP为空", 0, "<KPXDATA>SETP</KPXDATA>", 1,
     "设置通讯参数异常：参数SERVIP为空"},
    {"BlankAnswer", "BLANK", 0, "  ", "", "", 0, "<KPXDATA>BLANK</KPXDATA>", 1,
     "返回业务报文处理失败,原因： 银行返回的报文为空"},
    {"ConnectorThrows", "THROW", 0, "", "socket closed", "", 1, "<KPXDATA>THROW</KPXDATA>", 1,
     "发送到对方银行失败,原因:socket closed"},
    {"UrlParamWithLineBreak", "", 0, "", "", "", 0, "<KPXDATA><URLPARAM>a\r\nb</URLPARAM></KPXDATA>", 1,
     "发送到对方银行失败,原因:URLPARAM含有控制字符,拒绝发送"},
};

class NorvabankErrorTest : public NorvabankHostTest, public ::testing::WithParamInterface<ErrorCase> {};

TEST_P(NorvabankErrorTest, FailureTextsReachTheHostByteForByte) {
    const ErrorCase& c = GetParam();
    if (*c.contains) m_connector.addRule(c.contains, c.result, c.reply, c.error, c.setParamError, c.throws);
    char err[256] = {0};
    ASSERT_EQ(0, m_api.init("BNKTYP=ICB ;BNKVER=A ;SERVIP=1", s_sc, 0, 0, err, sizeof err)) << err;
    std::string answer, error;
    EXPECT_EQ(c.expected, Ask("TRSCOD=X", c.message, answer, error));
    EXPECT_EQ(c.text, error);
    EXPECT_EQ("(null)", answer);
    m_api.release();
}

INSTANTIATE_TEST_SUITE_P(, NorvabankErrorTest, ::testing::ValuesIn(kErrors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(NorvabankHostTest, InitFailuresAndCutTexts) {
    char err[256] = {0};
    EXPECT_EQ(1, m_api.init(nullptr, s_sc, 0, 0, err, sizeof err));
    EXPECT_STREQ("银行DLL初始化数据为空！", err);
    EXPECT_EQ(1, m_api.init("", s_sc, 0, 0, err, sizeof err));
    EXPECT_STREQ("初始化异常：银行接口参数为空,请联系运维人员!", err);
    EXPECT_EQ(1, m_api.init("BNKTYP=ICB", s_sc, 0, 0, err, 12));
    EXPECT_STREQ("初始化异常", err);  // 11 bytes allowed: the sixth character would not fit whole
    m_api.release();
}

TEST_F(NorvabankHostTest, LogLinesAreWrittenAndSecretsMasked) {
    char err[256] = {0};
    ASSERT_EQ(0, m_api.init("BNKTYP=ICB ;BNKVER=A ;SERVIP=1 ;LGNPWD=topsecret ;SFTPCP=k2 ;MYPW=k3", s_sc, 0, 0, err,
                            sizeof err))
        << err;
    std::string answer, error;
    ASSERT_EQ(0, Ask("TRSCOD=QRY", "<R><KPXDATA><A>1</A></KPXDATA></R>", answer, error)) << error;
    m_api.release();
    EXPECT_TRUE(Logged("ICB_01.log:"));
    EXPECT_TRUE(Logged("[ICB][Init]: BNKTYP=ICB ;BNKVER=A ;LGNPWD=****** ;MYPW=****** ;SERVIP=1 ;SFTPCP=******\r\n"));
    EXPECT_TRUE(Logged("[ICB][Request]: TRSCOD=QRY\r\n<R>\r\n<KPXDATA>\r\n<A>1</A>\r\n</KPXDATA>\r\n</R>\r\n"));
    EXPECT_TRUE(Logged("[ICB][Response]: \r\n<R>\r\n<KPXDATA>\r\n<A>1</A>\r\n</KPXDATA>\r\n</R>\r\n"));
    EXPECT_FALSE(Logged("topsecret"));
}

TEST_F(NorvabankHostTest, ThreadWithoutInitGetsAClearTextFromEveryCall) {
    char err[256];
    char* out = nullptr;
    std::strcpy(err, "x");
    EXPECT_EQ(1, m_api.login("BNKTYP=ICB", err, sizeof err));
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
    EXPECT_EQ(-1, m_api.beContinue("", "", "", "", "", "", &out, 1, err, sizeof err));
    EXPECT_STREQ(kNoInit, err);
    EXPECT_EQ(nullptr, out);
    m_api.freeBuffer(nullptr);
    m_api.release();
    EXPECT_EQ(0, m_connector.count("created"));
}

TEST_F(NorvabankHostTest, OnlyTheExportsCanBeFound) {
    EXPECT_EQ(nullptr, dlsym(s_library, "_ZN12CBankManager11GetInstanceEv"));
    EXPECT_EQ(nullptr, dlsym(s_library, "_Z15GetKpxDataValueRKNSt7__cxx1112basic_stringIcSt11char_traitsIcESaIcEEES6_S6_b"));
    EXPECT_EQ(nullptr, dlsym(s_library, "LibraryStart"));
}

}  // namespace
