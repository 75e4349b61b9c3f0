/*
 * Runs the static wrappers of QVScClient against a sample host library that is loaded from disk.
 * The wrappers call the library's numbered entry points; a second set of exports, the hooks, lets
 * a test prepare the host's answers and see which arguments arrived. The fixture resets the sample
 * before it binds the client, so the counts of each test start from one known start call. Besides
 * the returned values, many tests check that each text the host allocated was freed exactly once.
 * Configuration from a file takes effect only when the host starts or reloads, so such tests write
 * the file first and then bind again.
 */
#include "foundation/QVScClient.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/QVIni.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "foundation/TException.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"

namespace {

using testsupport::BindHook;
using testsupport::HostLibraryPath;
using testsupport::OpenHostLibrary;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

const std::string kScPath = HostLibraryPath("sc.so");
const std::string kScMissingPath = HostLibraryPath("sc_missing.so");
const char kConfigVariable[] = "NORVABANK_SAMPLE_SC_CONFIG";

// The sample library's test hooks.
struct SampleHooks {
    // The counts come out through pointers, and a caller may pass null for those it does not want.
    void (*counters)(int*, int*, int*, int*, int*) = nullptr;
    void (*reset)() = nullptr;
    int (*reload)() = nullptr;
    void (*setConfig)(const char*, const char*, int) = nullptr;
    // Takes the entry number and the result that entry shall return from then on.
    void (*setResult)(int, int) = nullptr;
    // Takes the entry number, the text and its length in bytes. A null text with length -1 makes
    // the entry answer with no text, which differs from an empty text of length 0.
    void (*setAnswer)(int, const char*, int) = nullptr;
    int (*lastArgs)(int, char*, int) = nullptr;
    int (*calls)(int) = nullptr;

    // A symbol looked up by name carries no signature, so the pointer types above must agree with
    // the exports. Each loaded library needs its own SampleHooks, because the pointers reach the
    // counters of the library they were looked up in.
    void ResolveAll(const platform::DynamicLibrary& lib) {
        BindHook(lib, "sample_sc_counters", counters);
        BindHook(lib, "sample_sc_reset", reset);
        BindHook(lib, "sample_sc_reload", reload);
        BindHook(lib, "sample_sc_set_config", setConfig);
        BindHook(lib, "sample_sc_set_result", setResult);
        BindHook(lib, "sample_sc_set_answer", setAnswer);
        BindHook(lib, "sample_sc_last_args", lastArgs);
        BindHook(lib, "sample_sc_calls", calls);
    }
};

// The host's own counts since its last reset. Texts count as allocated when the host hands them
// out and as freed when the client returns them, so after a balanced test both numbers are equal.
struct Counters {
    int allocated = 0;
    int freed = 0;
    int starts = 0;
    int stops = 0;
    int invalidFrees = 0;
};

class QVScClientTest : public ::testing::Test {
protected:
    // The order matters: the hooks must be found before the reset, and the reset must come before
    // the binding, so that exactly one start is on the counters when a test begins. The binding is
    // checked too, since the tests could not reach the host without it.
    void SetUp() override {
        m_lib = OpenHostLibrary("sc.so");
        ASSERT_NE(nullptr, m_lib);
        ASSERT_NO_FATAL_FAILURE(m_hooks.ResolveAll(*m_lib));
        m_hooks.reset();
        ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
    }
    void TearDown() override {
        // The instance goes first, while the library it points into is still loaded; m_lib closes
        // it only when the fixture is destroyed.
        QVScClient::DestroyInstance(false);
        // GoogleTest runs TearDown even after a fatal failure in SetUp, so the hook may still be
        // null if the library did not open.
        if (m_hooks.reset) m_hooks.reset();
    }

    Counters Count() const {
        Counters c;
        m_hooks.counters(&c.allocated, &c.freed, &c.starts, &c.stops, &c.invalidFrees);
        return c;
    }
    std::string LastArgs(int entry) const {
        char buf[512] = {};
        // The hook reports the length of the arguments, or a negative number if the entry was
        // never called. The string is built from that length, cut to the buffer, so NUL bytes
        // among the arguments survive.
        const int length = m_hooks.lastArgs(entry, buf, sizeof buf);
        if (length < 0) return "(not called)";
        return std::string(buf, std::min<std::size_t>(length, sizeof buf - 1));
    }
    void HostSets(const std::string& key, const std::string& value) {
        // Sets the value directly in the host, past the client. The value goes with its length and
        // may contain NUL bytes; the key ends at its first NUL.
        m_hooks.setConfig(key.c_str(), value.data(), static_cast<int>(value.size()));
    }
    // Writes the sample's configuration file and points the sample at it.
    void WriteConfig(const std::string& text) {
        // Nothing is read yet: the new content becomes visible at the next CreateInstance or
        // through the reload hook.
        WriteFileBytes(m_configPath, text);
        m_configSetting.Set(m_configPath.c_str());
    }
    // Call this after the last read of a test. The exact number also catches a text that was never
    // requested; answers without a text do not count.
    void ExpectEveryTextFreedOnce(int expectedTexts) const {
        const Counters c = Count();
        EXPECT_EQ(expectedTexts, c.allocated);
        EXPECT_EQ(c.allocated, c.freed);
        EXPECT_EQ(0, c.invalidFrees);
    }

    // Members are destroyed in reverse order, so the library, declared first, outlives the others.
    // m_configPath is built from m_tmp and has to be declared after it.
    std::unique_ptr<platform::DynamicLibrary> m_lib;
    SampleHooks m_hooks;
    ScopedTempDir m_tmp{"qvscclient"};
    const std::string m_configPath = m_tmp.PathOf("sc_config.txt");
    ScopedEnv m_configSetting{kConfigVariable, nullptr};
};

TEST_F(QVScClientTest, CreateInstanceBindsAndStartsOnce) {
    Counters c = Count();
    EXPECT_EQ(1, c.starts);
    EXPECT_EQ(0, c.stops);

    // A second binding replaces the first without stopping the host.
    ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
    c = Count();
    EXPECT_EQ(2, c.starts);
    EXPECT_EQ(0, c.stops);
    // Entry 22 stays uncalled through both bindings.
    EXPECT_EQ(0, m_hooks.calls(22));
}

TEST_F(QVScClientTest, DestroyInstanceStopsOnlyWhenAsked) {
    // The stops are compared with the count just before, because the host keeps counting across
    // rounds. The round with false adds none and the round with true adds one, which is the 1
    // still expected after the last call.
    for (bool callStop : {false, true}) {
        ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
        const int stopsBefore = Count().stops;
        QVScClient::DestroyInstance(callStop);
        EXPECT_EQ(stopsBefore + (callStop ? 1 : 0), Count().stops) << callStop;
    }
    // Without an instance there is nothing to stop.
    QVScClient::DestroyInstance(true);
    EXPECT_EQ(1, Count().stops);
}

TEST_F(QVScClientTest, LibraryWithoutOneEntryPointIsRefused) {
    auto missing = OpenHostLibrary("sc_missing.so");
    ASSERT_NE(nullptr, missing);
    SampleHooks missingHooks;
    missingHooks.ResolveAll(*missing);
    missingHooks.reset();
    try {
        QVScClient::CreateInstance(missing->Handle());
        // Reached only if no exception came, so a binding that wrongly succeeds fails the test
        // instead of passing unnoticed.
        FAIL() << "binding an incomplete library succeeded";
    } catch (const TException& e) {
        EXPECT_EQ("BLSCM01 取sc.dll函数地址失败", e.GetMsg());
    }
    // Starts at -1, so that the 0 below must have been written by the hook. It shows that the
    // entry points are looked up before the host is started: an incomplete library is never
    // started.
    int starts = -1;
    missingHooks.counters(nullptr, nullptr, &starts, nullptr, nullptr);
    EXPECT_EQ(0, starts);
    // The old instance went before the new one failed: nothing reaches either library now.
    const int readsBefore = m_hooks.calls(3);
    // The caller sees only the empty text, the same as for an unset key; the unchanged call count
    // proves that the host was not asked.
    EXPECT_EQ("", QVScClient::GetConfig("LocalFile.RootDir"));
    EXPECT_EQ(readsBefore, m_hooks.calls(3));

    // The next attempt with a complete library binds again.
    ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
    HostSets("LocalFile.RootDir", "/data");
    EXPECT_EQ("/data", QVScClient::GetConfig("LocalFile.RootDir"));
}

// A null handle gives the same message as a missing entry point, so a caller cannot tell the two
// apart by the text.
TEST_F(QVScClientTest, NullModuleHandleIsRefused) {
    try {
        QVScClient client(nullptr);
        FAIL() << "bound a null handle";
    } catch (const TException& e) {
        EXPECT_EQ("BLSCM01 取sc.dll函数地址失败", e.GetMsg());
    }
}

TEST_F(QVScClientTest, ConfigRoundTripThroughTheHost) {
    EXPECT_EQ(0, QVScClient::SetConfig("ExtInfo.logPath", "/var/log/nb"));
    // The arguments are kind, key and value length: configuration is written with kind 5 and read
    // with kind 6, and "/var/log/nb" has 11 bytes.
    EXPECT_EQ("5|ExtInfo.logPath|11", LastArgs(4));
    EXPECT_EQ("/var/log/nb", QVScClient::GetConfig("ExtInfo.logPath"));
    EXPECT_EQ("6|ExtInfo.logPath", LastArgs(3));

    // The host's result is handed back unexamined.
    m_hooks.setResult(4, 7);
    // The 7 does not mean that the value was refused: the -3 written with the same result can be
    // read back afterwards.
    EXPECT_EQ(7, QVScClient::SetConfig("ExtInfo.elePath", "/ele"));
    EXPECT_EQ(7, QVScClient::SetConfigInt("ExtInfo.reSendTimes", -3));
    EXPECT_EQ("-3", QVScClient::GetConfig("ExtInfo.reSendTimes"));
    QVScClient::SetConfigFlag("StopServiceFlag", true);
    EXPECT_EQ("Y", QVScClient::GetConfig("StopServiceFlag"));
    QVScClient::SetConfigFlag("StopServiceFlag", false);
    EXPECT_EQ("N", QVScClient::GetConfig("StopServiceFlag"));
}

TEST_F(QVScClientTest, UnsetKeyReadsEmptyZeroAndFalse) {
    EXPECT_EQ("", QVScClient::GetConfig("No.Such"));
    EXPECT_EQ(0, QVScClient::GetConfigInt("No.Such"));
    EXPECT_FALSE(QVScClient::GetConfigFlag("No.Such"));
    // None of the three reads got a text from the host, so there was nothing to free.
    ExpectEveryTextFreedOnce(0);
}

TEST_F(QVScClientTest, ReadsAreNotCached) {
    HostSets("LoginInfo.SvrVer", "Y");
    EXPECT_EQ("Y", QVScClient::GetConfig("LoginInfo.SvrVer"));
    // The host changes the value without the client's knowledge. A client that kept the first
    // answer would still give Y.
    HostSets("LoginInfo.SvrVer", "N");
    EXPECT_EQ("N", QVScClient::GetConfig("LoginInfo.SvrVer"));
}

// Text that starts with 0x or 0X is read as hexadecimal, so 0x1F is 16 + 15 = 31, and 0xFFFFFFFF
// fills all 32 bits and becomes -1. Otherwise reading skips leading blanks, takes a sign and stops
// at the first character that is no digit. Text without digits gives 0, which therefore cannot be
// told from a real zero or an unset key.
TEST_F(QVScClientTest, GetConfigIntReadsHexAndLeadingDigits) {
    const struct {
        const char* value;
        int expected;
    } kCases[] = {
        {"0x1F", 31}, {"0X1f", 31}, {"12abc", 12}, {"abc", 0}, {"", 0}, {" -12", -12}, {"0xFFFFFFFF", -1}, {"0x", 0},
    };
    for (const auto& c : kCases) {
        HostSets("BaseInfo.MainThread", c.value);
        EXPECT_EQ(c.expected, QVScClient::GetConfigInt("BaseInfo.MainThread")) << "'" << c.value << "'";
    }
}

// The value is compared as a whole, without trimming or changing case: only the single letter Y is
// true, and anything else counts as false without an error.
TEST_F(QVScClientTest, GetConfigFlagIsExactlyY) {
    const struct {
        const char* value;
        bool expected;
    } kCases[] = {{"Y", true}, {"y", false}, {" Y", false}, {"Y ", false}, {"YES", false}, {"N", false}};
    for (const auto& c : kCases) {
        HostSets("StopServiceFlag", c.value);
        EXPECT_EQ(c.expected, QVScClient::GetConfigFlag("StopServiceFlag")) << "'" << c.value << "'";
    }
}

TEST_F(QVScClientTest, TextsKeepTheirFullLengthWithNulBytes) {
    // The length has to be given, since building from the literal alone would stop at the first
    // NUL. The last NUL also belongs to the value.
    const std::string withNuls("a\0b\0", 4);
    HostSets("ExtInfo.licenseKey", withNuls);
    EXPECT_EQ(withNuls, QVScClient::GetConfig("ExtInfo.licenseKey"));

    // Written values pass their byte length, so a NUL inside does not cut them either.
    const std::string written("中\0文", 5);
    QVScClient::SetConfig("LoginInfo.CorpID", written);
    EXPECT_EQ("5|LoginInfo.CorpID|5", LastArgs(4));
    EXPECT_EQ(written, QVScClient::GetConfig("LoginInfo.CorpID"));

    m_hooks.setAnswer(1, "ab\0cd", 5);
    EXPECT_EQ(std::string("ab\0cd", 5), QVScClient::Call1(1));
    m_hooks.setAnswer(1, "", 0);
    EXPECT_EQ("", QVScClient::Call1(1));
    // Two configuration reads and two calls of Call1 make four. The empty answer of length 0 is
    // still an allocated text and has to be freed like the others.
    ExpectEveryTextFreedOnce(4);
}

TEST_F(QVScClientTest, HostConfigurationFileIsReadAtStartAndOnReload) {
    // The lines cover the forms the sample accepts: CR LF or LF at the end, blanks around a name
    // and a last line without a line break. A comment, a line without "=" and a line without a
    // name are passed over.
    WriteConfig(
        "# sample host configuration\r\n"
        "LocalFile.RootDir=/srv/nb\r\n"
        "  BaseInfo.MainThread =0x10\n"
        "not an entry\n"
        "=no name\n"
        "Value.Serial=S-1\n"
        "PasswordLogXml=LGNPWD|ICCPWD");
    // The host already started in SetUp, before this file existed, so it has to be started again
    // to read it.
    ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
    EXPECT_EQ("/srv/nb", QVScClient::GetConfig("LocalFile.RootDir"));
    EXPECT_EQ(16, QVScClient::GetConfigInt("BaseInfo.MainThread"));
    EXPECT_EQ("LGNPWD|ICCPWD", QVScClient::GetConfig("PasswordLogXml"));
    // Kind 10 reads its own values, not the configuration.
    EXPECT_EQ("S-1", QVScClient::GetValue("Serial"));
    EXPECT_EQ("10|Serial", LastArgs(3));
    EXPECT_EQ("", QVScClient::GetConfig("Serial"));

    WriteConfig("LocalFile.RootDir=/srv/other\n");
    EXPECT_EQ(1, m_hooks.reload());
    EXPECT_EQ("/srv/other", QVScClient::GetConfig("LocalFile.RootDir"));
    // A reload replaces the configuration instead of merging it: a key missing from the new file
    // is gone.
    EXPECT_EQ("", QVScClient::GetConfig("PasswordLogXml"));
}

TEST_F(QVScClientTest, GetModuleGivesTheHostsHandles) {
    WriteConfig("Module.Application.QVCom=" + kScMissingPath +
                "\n"
                "Module.Application.QVCrypt=" +
                HostLibraryPath("no_such_library.so") + "\n");
    ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));

    std::string error;
    // The test opens the library itself to learn its handle. Opening a library that is already
    // loaded gives the same handle again, so the pointers can be compared; the close below returns
    // only the test's own reference.
    void* expected = platform::OpenModule(kScMissingPath, &error);
    ASSERT_NE(nullptr, expected) << error;
    EXPECT_EQ(expected, QVScClient::GetModule("Application.QVCom"));
    EXPECT_EQ("9|Application.QVCom", LastArgs(11));
    EXPECT_TRUE(platform::CloseModule(expected, &error)) << error;

    // A configured module whose file is missing, an unknown name and an empty name all give null,
    // so the caller cannot see which it was.
    EXPECT_EQ(nullptr, QVScClient::GetModule("Application.QVCrypt"));  // file missing
    EXPECT_EQ(nullptr, QVScClient::GetModule("Application.Unknown"));
    EXPECT_EQ(nullptr, QVScClient::GetModule(""));
}

TEST_F(QVScClientTest, CallFuncReachesTheModulesExport) {
    // The sample names itself as a module, so the same hooks record the call that arrives at its
    // CallFunc export, entry 0.
    WriteConfig("Module.Application.Self=" + kScPath +
                "\n"
                "Module.Application.Plain=libm.so.6\n");
    ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
    m_hooks.setResult(0, 55);  // what CallFunc itself returns is not passed on

    // The client puts "Application." before the name to look up the module. The 0 says that the
    // export was found and called, not what it returned, which was set to 55.
    EXPECT_EQ(0, QVScClient::CallFunc("Self", "first", "second"));
    EXPECT_EQ("9|Application.Self", LastArgs(11));
    EXPECT_EQ("first|second", LastArgs(0));

    EXPECT_EQ(-1, QVScClient::CallFunc("Plain", "a", "b"));  // no CallFunc export
    EXPECT_EQ(-1, QVScClient::CallFunc("Unknown", "a", "b"));
    // The two calls that gave -1 did not get as far as entry 0.
    EXPECT_EQ(1, m_hooks.calls(0));
}

TEST_F(QVScClientTest, ScriptsAreCheckedAndReadByName) {
    const std::string scriptFile = m_tmp.PathOf("sc_script.vbs");
    WriteFileBytes(scriptFile, "Dim a\r\na = \"x\"\r\n");
    // The doubled backslashes put the two characters \r into the file, not a line break; the
    // sample decodes them, so a script of several lines fits one configuration line.
    WriteConfig("Script.ICB_A_CONT_T01=Dim s\\r\\ns = \"a\\\\b\"\\n\n"
                "ScriptFile.ICB_A_CONT_T02=" +
                scriptFile + "\n");
    ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
    // The script file is deleted after the start. That T02 can still be read shows that the host
    // loaded it at the start and kept it.
    std::remove(scriptFile.c_str());

    EXPECT_EQ(1, QVScClient::CheckScript("ICB_A_CONT_T01"));
    EXPECT_EQ("ICB_A_CONT_T01|14", LastArgs(15));
    // Once a script exists, its text is read like a configuration value, under the script's name.
    EXPECT_EQ("Dim s\r\ns = \"a\\b\"\n", QVScClient::GetConfig("ICB_A_CONT_T01"));
    EXPECT_EQ(1, QVScClient::CheckScript("ICB_A_CONT_T02"));
    EXPECT_EQ("Dim a\r\na = \"x\"\r\n", QVScClient::GetConfig("ICB_A_CONT_T02"));
    EXPECT_NE(1, QVScClient::CheckScript("ICB_A_CONT_T03"));
    EXPECT_EQ(0, QVScClient::CheckScript("名字"));
    EXPECT_EQ("名字|4", LastArgs(15));  // byte length of the GBK name
    EXPECT_EQ("", QVScClient::GetConfig("ICB_A_CONT_T03"));
    // Only the two existing scripts gave a text; the checks and the read of T03 allocated none.
    ExpectEveryTextFreedOnce(2);
}

TEST_F(QVScClientTest, RecordQueriesParseTheHostsText) {
    const QVProperty record = QVScClient::QueryProperty("a", "b", "c", "d");
    EXPECT_EQ("17|a|b|c|d", LastArgs(17));
    EXPECT_EQ("A=a ;B=b ;C=c ;D=d ;KIND=17", record.ToString(" ;", false, true));

    QVPropertyVector records;
    // The old record must be gone after the query, which shows that the list is replaced and not
    // extended.
    records.push_back(QVProperty("OLD=1"));
    QVScClient::QueryRecords("x", "y", records);
    EXPECT_EQ("18|x|y", LastArgs(18));
    EXPECT_EQ("A=x ;KIND=18\r\nB=y\r\n", records.ToString(" ;", "\r\n", true));

    // The record list is read in its fast form: comment lines give no record.
    m_hooks.setAnswer(18, "#head\r\nK=v ;L=w", 15);
    QVScClient::QueryRecords("x", "y", records);
    EXPECT_EQ("K=v ;L=w\r\n", records.ToString(" ;", "\r\n", true));

    // No text from the host: empty results, nothing to free.
    m_hooks.setAnswer(17, nullptr, -1);
    m_hooks.setAnswer(18, nullptr, -1);
    EXPECT_TRUE(QVScClient::QueryProperty("a", "b", "c", "d").empty());
    QVScClient::QueryRecords("x", "y", records);
    EXPECT_TRUE(records.empty());
    // One record query and two list queries brought a text; the two null answers are not counted.
    ExpectEveryTextFreedOnce(3);
}

TEST_F(QVScClientTest, IniDocumentsTravelThroughTheHost) {
    QVIni ini;
    ini.SetValue("S", "A", "1");
    m_hooks.setResult(16, 3);
    // Saving hands back the host's result unchanged. The document travels as its text form with
    // kind 15; loading uses kind 16 and parses the text again.
    EXPECT_EQ(3, QVScClient::SaveIni("bank.ini", ini));
    EXPECT_EQ("15|bank.ini|" + ini.ToString(), LastArgs(16));

    QVIni loadedIni;
    // The old section would show in the text compared below if loading merged instead of
    // replacing.
    loadedIni.SetValue("Old", "X", "y");
    QVScClient::LoadIni("bank.ini", loadedIni);
    EXPECT_EQ("16|bank.ini", LastArgs(19));
    EXPECT_EQ(ini.ToString(), loadedIni.ToString());

    QVIniPlus plus;
    // QVIniPlus can hold several values under one key, told apart by the index. Reading index 1
    // back proves that the second value survived the way through the text.
    plus.SetValue("DCLGNPCKX", "LGNNAM", "u1", 0);
    plus.SetValue("DCLGNPCKX", "LGNNAM", "u2", 1);
    QVScClient::SaveIni("plus.ini", plus);
    QVIniPlus loadedPlus;
    QVScClient::LoadIni("plus.ini", loadedPlus);
    EXPECT_EQ("u2", loadedPlus.GetValue("DCLGNPCKX", "LGNNAM", 1));
    EXPECT_EQ(plus.ToString(), loadedPlus.ToString());

    // A name the host does not know parses the empty text: the document is emptied.
    QVScClient::LoadIni("other.ini", loadedPlus);
    EXPECT_TRUE(loadedPlus.empty());
    // The two successful loads each brought a text; the unknown name brought none, yet it still
    // cleared the document.
    ExpectEveryTextFreedOnce(2);
}

TEST_F(QVScClientTest, TextWrappersPassTheirKindsAndFreeTheText) {
    EXPECT_EQ("Call1:5", QVScClient::Call1(5));
    EXPECT_EQ("5", LastArgs(1));
    EXPECT_EQ("Call2:-2", QVScClient::Call2(-2));
    EXPECT_EQ("-2", LastArgs(2));
    // The kind sent is one less than the number in the wrapper's name, 19 for Query20 and 20 for
    // Query21. Do not bring the two into line: the host goes by the kind.
    EXPECT_EQ("19|a|b|c|d|e", QVScClient::Query20("a", "b", "c", "d", "e"));
    EXPECT_EQ("20|a|b|c|d|e", QVScClient::Query21("a", "b", "c", "d", "e"));
    HostSets("K", "v");
    EXPECT_EQ("v", QVScClient::GetTextOfKind(6, "K"));
    EXPECT_EQ("", QVScClient::GetTextOfKind(99, "K"));
    EXPECT_EQ("99|K", LastArgs(3));
    // Five reads returned a text. The one with the unknown kind 99 reached the host but got none.
    ExpectEveryTextFreedOnce(5);
}

// One wrapper and what must arrive at the host. The call is stored as a function because the
// host's result has to be set before it runs.
struct IntWrapperCase {
    const char* name;
    int entry;
    std::function<int()> call;
    std::string args;  // as the host saw them
};

TEST_F(QVScClientTest, IntWrappersPassArgumentsInTheHostsOrderAndItsResult) {
    // The expected arguments stand in the order the host received them, which may differ from the
    // wrapper's: Call7(1, "t", 2) arrives as 1, 2, t. Some wrappers add values of their own, such
    // as the -1 in Call6 or the kind 8 in Call12. SetTexts and SetTextsOfKind send the length of
    // their second text, 3 for "b\0b", so the NUL does not cut it.
    const IntWrapperCase kCases[] = {
        {"SetTexts", 5, [] { return QVScClient::SetTexts("a", std::string("b\0b", 3), "c"); },
         std::string("4|a|b\0b|c|3", 11)},
        {"SetTextsOfKind", 5, [] { return QVScClient::SetTextsOfKind(2, "x", "yy", "z"); }, "2|x|yy|z|2"},
        {"SetTextOfKind", 4, [] { return QVScClient::SetTextOfKind(3, "k", "vvv"); }, "3|k|3"},
        {"SendValue", 10, [] { return QVScClient::SendValue(3, "t"); }, "14|3|t"},
        {"SendValueOfKind", 10, [] { return QVScClient::SendValueOfKind(1, 3, "t"); }, "1|3|t"},
        {"Call6", 6, [] { return QVScClient::Call6(2, "t"); }, "2|-1|t"},
        {"Call7", 7, [] { return QVScClient::Call7(1, "t", 2); }, "1|2|t"},
        {"Call8", 8, [] { return QVScClient::Call8(1, "t", 2, 3); }, "1|2|3|t"},
        {"Call12", 12, [] { return QVScClient::Call12("t", 4); }, "8|t|4"},
    };
    for (const auto& c : kCases) {
        // Each entry gets its own number, 45 for entry 5 for example, so a result taken from the
        // wrong entry is noticed.
        m_hooks.setResult(c.entry, 40 + c.entry);
        EXPECT_EQ(40 + c.entry, c.call()) << c.name;
        EXPECT_EQ(c.args, LastArgs(c.entry)) << c.name;
    }
    // Reserved gives its 0 without calling entry 22.
    EXPECT_EQ(0, QVScClient::Reserved());
    EXPECT_EQ(0, m_hooks.calls(22));
    ExpectEveryTextFreedOnce(0);
}

TEST_F(QVScClientTest, WithoutInstanceNothingReachesTheHost) {
    // The value exists in the host before the instance goes, so the empty answers below come from
    // the missing instance and not from a missing value.
    HostSets("K", "v");
    QVScClient::DestroyInstance(false);
    EXPECT_EQ("", QVScClient::GetConfig("K"));
    EXPECT_EQ(0, QVScClient::GetConfigInt("K"));
    EXPECT_EQ(-1, QVScClient::SetConfig("K", "w"));
    EXPECT_EQ(nullptr, QVScClient::GetModule("Application.QVCom"));
    EXPECT_NE(1, QVScClient::CheckScript("s"));
    EXPECT_EQ("", QVScClient::Call1(1));
    EXPECT_TRUE(QVScClient::QueryProperty("a", "b", "c", "d").empty());
    EXPECT_EQ(-1, QVScClient::CallFunc("QVCom", "a", "b"));
    // The wrappers answer with their defaults by themselves: none of these entries may have been
    // called. Entries 0 and 13 are outside this check.
    for (int entry = 1; entry <= 22; ++entry) {
        if (entry != 13) {
            EXPECT_EQ(0, m_hooks.calls(entry)) << entry;
        }
    }
}

TEST_F(QVScClientTest, WrappersRunOnManyThreadsAtOnce) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    HostSets("ExtInfo.reSendTimes", "0x3");
    std::atomic<int> mismatches{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop changes it while the threads run; the counter is shared and
        // therefore atomic.
        threads.emplace_back([t, &mismatches] {
            // Each thread writes a key of its own, so whatever it reads back must be its last
            // value. The other key is only read, by all threads at once.
            const std::string key = "Thread.Key" + std::to_string(t);
            for (int i = 0; i < kRounds; ++i) {
                const std::string value = std::to_string(t) + ":" + std::to_string(i);
                QVScClient::SetConfig(key, value);
                if (QVScClient::GetConfig(key) != value) ++mismatches;
                if (QVScClient::GetConfigInt("ExtInfo.reSendTimes") != 3) ++mismatches;
            }
        });
    }
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(0, mismatches.load());
    // Two reads in each round give 2 * 8 * 200 = 3200 texts; a lost or doubled free in any thread
    // would upset the balance.
    ExpectEveryTextFreedOnce(2 * kThreads * kRounds);
}

TEST_F(QVScClientTest, ReplacingTheInstanceWhileThreadsReadIsSafe) {
    // The value comes from the file, so it is there again after each start in the loop below.
    WriteConfig("LocalFile.RootDir=/srv/nb\n");
    ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
    std::atomic<bool> done{false};
    std::atomic<int> unexpected{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        readers.emplace_back([&] {
            while (!done.load()) {
                const std::string value = QVScClient::GetConfig("LocalFile.RootDir");
                // A reader may find no instance between a destroy and the next create, so the
                // empty text is allowed. Anything else but the full value means that a read was
                // disturbed by the replacement.
                if (!value.empty() && value != "/srv/nb") ++unexpected;
            }
        });
    }
    for (int i = 0; i < 50; ++i) {
        ASSERT_TRUE(QVScClient::CreateInstance(m_lib->Handle()));
        // Even rounds also stop the host, odd ones only drop the instance, so readers meet both
        // ways of ending.
        QVScClient::DestroyInstance(i % 2 == 0);
    }
    done = true;
    // The readers must be finished before the counts are taken, otherwise a text still in use
    // would look as if it had not been freed. How many reads took place depends on timing, so the
    // two counts are compared with each other and not with a fixed number.
    for (auto& reader : readers) reader.join();
    EXPECT_EQ(0, unexpected.load());
    const Counters c = Count();
    EXPECT_EQ(c.allocated, c.freed);
    EXPECT_EQ(0, c.invalidFrees);
}

}  // namespace
