/*
 * Writes log entries through WriteLog and the two simple writers and reads them back, deciphered,
 * to check text, file name and masking. The fixture pins what an entry depends on: a fake clock,
 * the key variable, a configuration file, two host libraries and the calling thread's parameters.
 * These are largely process-wide, so TearDown takes the singletons, contexts and root folder down
 * again. Two tables drive the file rotation and the masking rules, while the remaining tests cover
 * keys, links, threads and missing bindings.
 */
#include "foundation/LogWriter.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/FileUtils.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVScClient.h"
#include "foundation/ThreadContext.h"
#include "foundation/ThreadSettings.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

using testsupport::FakeClock;
using testsupport::LocalUnixMillis;
using testsupport::OpenHostLibrary;
using testsupport::ReadFileBytes;
using testsupport::ScopedClock;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

// Goes both into the key variable the writer reads and into ReadLogFolder. Eight decimal digits is
// the form the writer accepts.
const char* const kKey = "20261221";

class LogWriterTest : public ::testing::Test {
protected:
    // The configuration file has to exist before QVScClient is created, and both libraries have to
    // be open before their handles are passed on. A test that rewrites the configuration later
    // must therefore recreate the client too.
    void SetUp() override {
        WriteConfig("");
        m_sc = OpenHostLibrary("sc.so");
        ASSERT_TRUE(m_sc);
        m_crypt = OpenHostLibrary("QVCrypt.so");
        ASSERT_TRUE(m_crypt);
        QVScClient::CreateInstance(m_sc->Handle());
        QVCrypt::CreateInstance(m_crypt->Handle(), "LogWriterTest");
        // The year is appended straight to this text. Without a trailing slash the entries land in
        // logs2026/20261221/, whereas a root of logs-new/ gives logs-new/2026/20261221/.
        SetLogRootFolder(m_dir + "/logs");
        SetParameters("BNKTYP=ICB ;BNKVER=A");
    }
    // Runs before the fixture's members are destroyed, so the singletons are gone by the time
    // m_crypt and m_sc close the libraries they were bound to.
    void TearDown() override {
        ThreadContextMap::Clear();
        QVCrypt::DestroyInstance();
        QVScClient::DestroyInstance(false);
        SetLogRootFolder("");
    }
    void WriteConfig(const std::string& text) { WriteFileBytes(m_config, text); }
    // Parameters belong to the calling thread's context, which is created on demand. A worker
    // thread has to set its own.
    void SetParameters(const std::string& text) {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Parse(text);
    }
    // Reads the whole day folder with kKey. A read error is recorded without stopping the test, so
    // callers check the entry count before they index.
    std::vector<LogEntry> Entries() {
        std::vector<LogEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadLogFolder(m_day, kKey, entries, &error)) << error;
        return entries;
    }
    void MakeFile(const std::string& name, std::size_t size) {
        CreateDirectories(m_day.c_str());
        WriteFileBytes(m_day + name, std::string(size, 'x'));
    }
    // Gives -1 for a file that does not exist, which keeps it apart from an empty one.
    long long Size(const std::string& name) {
        struct stat st;
        return stat((m_day + name).c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
    }

    // Declaration order matters from here on: the paths are built from m_tmp and the settings from
    // the paths. Destruction runs the other way, so the libraries close first and the temporary
    // folder goes last.
    ScopedTempDir m_tmp{"logwriter"};
    const std::string m_dir = m_tmp.Path();
    const std::string m_config = m_dir + "/sc.conf";
    // Follows from the root set in SetUp and the date of m_clock. A change to either must be
    // repeated here.
    const std::string m_day = m_dir + "/logs2026/20261221/";
    ScopedEnv m_configSetting{"NORVABANK_SAMPLE_SC_CONFIG", m_config.c_str()};
    ScopedEnv m_logKey{"NORVABANK_LOG_KEY", kKey};
    // 2026-12-21 10:00:00.123 in the test's zone.
    FakeClock m_clock{LocalUnixMillis(2026, 12, 21, 10, 0, 0, 123)};
    // Refers to m_clock and so must be declared after it.
    ScopedClock m_useClock{m_clock};
    std::unique_ptr<platform::DynamicLibrary> m_sc, m_crypt;
};

TEST_F(LogWriterTest, EntryIsStampedNamedEncipheredAndReadBack) {
    WriteLog("[Request]: <a>\r\n<b>");
    const std::vector<LogEntry> entries = Entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("ICB_01.log", entries[0].file);
    // The stored text is the time with milliseconds, the log name in brackets, the message with
    // its own line break intact, and a closing CRLF.
    EXPECT_EQ("2026-12-21 10:00:00.123 [ICB][Request]: <a>\r\n<b>\r\n", entries[0].text);
    // Stored as Base64 of an enciphered entry of the same length: never in the clear.
    std::string raw;
    ASSERT_TRUE(ReadWholeFile(m_day + "ICB_01.log", raw, "rb"));
    EXPECT_EQ(std::string::npos, raw.find("Request"));
    // The CRLF stands outside the Base64 text, so one stored line holds one entry even when the
    // message itself spans several lines.
    EXPECT_EQ("\r\n", raw.substr(raw.size() - 2));
}

TEST_F(LogWriterTest, LogNameComesFromOldBankUnlessBlank) {
    SetParameters("BNKTYP=STD ;OLDBNK=CCB");
    WriteLog("a");
    // Three spaces count as blank, so the name falls back to BNKTYP and the second entry goes to
    // the STD file.
    SetParameters("BNKTYP=STD ;OLDBNK=   ");
    WriteLog("b");
    const std::vector<LogEntry> entries = Entries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("CCB_01.log", entries[0].file);
    EXPECT_EQ("STD_01.log", entries[1].file);
    EXPECT_NE(std::string::npos, entries[1].text.find("[STD]b"));
}

TEST_F(LogWriterTest, ThreadWithoutContextLogsUnderAnEmptyName) {
    // Drops the context that SetUp made. The name is then empty, and the suffix alone makes up the
    // file name.
    ThreadContextMap::Clear();
    WriteLog("x");
    const std::vector<LogEntry> entries = Entries();
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("_01.log", entries[0].file);
}

// One starting state of the day folder and the file that must receive the next entry.
struct RotationCase {
    const char* name;
    std::vector<std::pair<std::string, std::size_t>> existing;
    // Null leaves LOGMAX out of the parameters altogether, so the writer works without a
    // configured limit.
    const char* logMax;
    std::string logName;
    std::string expectedTarget;
};

// GoogleTest finds this by argument-dependent lookup and shows the case name in failure messages
// instead of a dump of the struct's bytes.
void PrintTo(const RotationCase& c, std::ostream* os) { *os << c.name; }

class LogRotationTest : public LogWriterTest, public ::testing::WithParamInterface<RotationCase> {};

TEST_P(LogRotationTest, PicksTheCurrentFileOrStartsTheNext) {
    const RotationCase& c = GetParam();
    for (const auto& file : c.existing) MakeFile(file.first, file.second);
    SetParameters("BNKTYP=" + c.logName + " ;BNKVER=A" + (c.logMax ? std::string(" ;LOGMAX=") + c.logMax : ""));
    // Is -1 when the target is yet to be created. The check below then asks for more than 0 bytes,
    // so an empty new file does not pass.
    const long long before = Size(c.expectedTarget);
    WriteLog("entry");
    EXPECT_GT(Size(c.expectedTarget), before < 0 ? 0 : before) << c.expectedTarget << " did not grow";
    // An entry written to the wrong file, or to two files, shows up as a changed size here.
    for (const auto& file : c.existing) {
        if (file.first != c.expectedTarget) {
            EXPECT_EQ(static_cast<long long>(file.second), Size(file.first)) << file.first;
        }
    }
}

// The highest number decides. With a limit of 100, ICB_02 at 10 bytes stays current although
// ICB_01 holds 200, and ICB_02 at exactly 100 gives way to ICB_03. An unnumbered ICB.log counts as
// the first of its series, so the next is ICB_02. The limit 0x10 is read as 16, which leaves room
// in a file of 15 bytes; read as 0 it would start ICB_02. Files of another name, a longer name
// such as ICBC, or a suffix without digits do not take part.
const RotationCase kRotationCases[] = {
    {"EmptyFolder", {}, nullptr, "ICB", "ICB_01.log"},
    {"HighestBelowLimit", {{"ICB_01.log", 200}, {"ICB_02.log", 10}}, "100", "ICB", "ICB_02.log"},
    {"HighestAtLimit", {{"ICB_01.log", 200}, {"ICB_02.log", 100}}, "100", "ICB", "ICB_03.log"},
    {"UnnumberedAtLimit", {{"ICB.log", 100}}, "100", "ICB", "ICB_02.log"},
    {"UnnumberedBelowLimit", {{"ICB.log", 10}}, "100", "ICB", "ICB.log"},
    {"NineToTen", {{"ICB_09.log", 100}}, "100", "ICB", "ICB_10.log"},
    {"OthersNeverCurrent", {{"CCB_05.log", 1}, {"ICB_ab.log", 1}, {"ICBC_03.log", 1}}, nullptr, "ICB", "ICB_01.log"},
    {"HexLimit", {{"ICB_01.log", 15}}, "0x10", "ICB", "ICB_01.log"},
    {"ZeroLimitAlwaysNext", {{"ICB_01.log", 1}}, "0", "ICB", "ICB_02.log"},
    // A name with "_" finds its own series again.
    {"UnderscoreName", {{"IC_B_04.log", 1}}, nullptr, "IC_B", "IC_B_04.log"},
};

// The case names become the test name suffixes, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(, LogRotationTest, ::testing::ValuesIn(kRotationCases),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(LogWriterTest, ConfiguredPasswordsAreMasked) {
    WriteConfig("PasswordLogXml=LGNPWD|ICCPWD\nPasswordLogStr=ICB,A,2,4\n");
    // The client is built anew so that it works with the configuration just written instead of the
    // empty one from SetUp.
    QVScClient::DestroyInstance(false);
    QVScClient::CreateInstance(m_sc->Handle());
    // The position entry ICB,A,2,4 covers four characters from offset 2 of the line after the
    // header: 1234 in xx1234yy turns into six stars and two spaces. Both LGNPWD elements are
    // masked as well.
    WriteLog("[Request]: head\r\nxx1234yy<LGNPWD>abc</LGNPWD><LGNPWD>def</LGNPWD>");
    // An entry that starts with [Init] keeps its elements readable, even for a configured tag.
    WriteLog("[Init]: <LGNPWD>abc</LGNPWD>");
    const std::vector<LogEntry> entries = Entries();
    ASSERT_EQ(2u, entries.size());
    EXPECT_NE(std::string::npos,
              entries[0].text.find("xx******  yy<LGNPWD>******</LGNPWD><LGNPWD>******</LGNPWD>"))
        << entries[0].text;
    EXPECT_NE(std::string::npos, entries[1].text.find("<LGNPWD>abc</LGNPWD>"));
}

// Tag masking puts six stars in place of an element's content and leaves an unclosed element
// alone. Position masking writes six stars and then as many spaces as the length differs from six:
// 2 gives four, 4 gives two and 10 gives four. The masked piece is replaced wherever it occurs in
// the line, so both 12s in "ab12 12" go.
TEST(MaskLogTextTest, Rules) {
    // The tags are separated by |, and so are the positions, whose entries read name, version,
    // start and length, with the start counted from 0 in the line after [Request]. The name is
    // compared by its first three characters: ICBX matches ICB, while the two-character IC never
    // matches. An entry with missing fields is skipped and the next one still applies.
    struct Case {
        const char* name;
        std::string text, tags, positions, logName, version, expected;
    } cases[] = {
        {"EveryElementOfATag", "<P>1</P>x<P>2</P><Q>3</Q>", "P|Q", "", "ICB", "A",
         "<P>******</P>x<P>******</P><Q>******</Q>"},
        {"InitLogKeepsElements", "[Init]: <P>1</P>", "P", "", "ICB", "A", "[Init]: <P>1</P>"},
        {"UnclosedElementStays", "<P>1", "P", "", "ICB", "A", "<P>1"},
        {"LengthFourPadsToEight", "[Request]:\r\nab1234cd", "", "ICB,A,2,4", "ICB", "A",
         "[Request]:\r\nab******  cd"},
        {"LengthTenPadsWithFour", "[Request]:\r\n0123456789xy", "", "ICB,A,0,10", "ICB", "A",
         "[Request]:\r\n******    xy"},
        {"EveryOccurrenceReplaced", "[Request]:\r\nab12 12", "", "ICB,A,2,2", "ICB", "A",
         "[Request]:\r\nab******     ******    "},
        {"MalformedEntrySkipped", "[Request]:\r\nab1234", "", "ICB,A|ICB,A,2,4", "ICB", "A",
         "[Request]:\r\nab******  "},
        {"OtherVersionNoMask", "[Request]:\r\nab1234", "", "ICB,B,2,4", "ICB", "A", "[Request]:\r\nab1234"},
        {"TwoCharacterNameNoMask", "[Request]:\r\nab1234", "", "IC,A,2,4", "IC", "A", "[Request]:\r\nab1234"},
        {"LongerNameUsesFirstThree", "[Request]:\r\nab1234", "", "ICB,A,2,4", "ICBX", "A",
         "[Request]:\r\nab******  "},
        {"NotARequestNoMask", "[Response]:\r\nab1234", "", "ICB,A,2,4", "ICB", "A", "[Response]:\r\nab1234"},
        {"StartBeyondLine", "[Request]:\r\nab", "", "ICB,A,9,4", "ICB", "A", "[Request]:\r\nab"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.expected, MaskLogText(c.text, c.tags, c.positions, c.logName, c.version)) << c.name;
    }
}

// Slashes and backslashes become underscores, and so does a leading dot. For "../etc" the first
// dot and the slash change and the second dot stays, which gives "_._etc".
TEST(SafeLogNameTest, OnePlainName) {
    struct Case { std::string in, out; } cases[] = {
        {"ICB", "ICB"}, {"", ""}, {"../etc", "_._etc"}, {"a/b", "a_b"}, {"a\\b", "a_b"}, {"..", "_."}, {".", "_"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.out, SafeLogName(c.in)) << c.in;
        // An empty name stays empty and is no file name by itself, so the second check leaves it
        // out.
        if (!c.out.empty()) {
            EXPECT_TRUE(IsPlainFileName(SafeLogName(c.in))) << c.in;
        }
    }
}

TEST_F(LogWriterTest, NameThatClimbsStaysInTheDayFolder) {
    SetParameters("BNKTYP=../../escape");
    WriteLog("x");
    EXPECT_FALSE(FileExists(m_dir + "/logs2026/escape_01.log"));
    // The entry is found by reading the day folder, which shows that the changed name still leads
    // to a usable file there.
    ASSERT_EQ(1u, Entries().size());
}

// A link planted at the log file's name is never written through.
TEST_F(LogWriterTest, ALinkAtTheLogFilesNameIsNeverWrittenThrough) {
    const std::string victim = m_dir + "/victim.dat";
    WriteFileBytes(victim, "victim");
    CreateDirectories(m_day.c_str());
    // ICB_01.log is the name the writer picks first in an otherwise empty folder, so WriteLog is
    // led straight to the link.
    ASSERT_EQ(0, symlink(victim.c_str(), (m_day + "ICB_01.log").c_str()));
    WriteLog("[Request]: a");
    WriteLogToFile("hello", "ICB_01", m_day.c_str());
    EXPECT_EQ("victim", ReadFileBytes(victim));
    // The link must also survive: replacing it with a regular file would spare the victim but fail
    // here.
    EXPECT_TRUE(IsSymbolicLink(m_day + "ICB_01.log"));
}

TEST_F(LogWriterTest, NothingWrittenWithoutKeyOrBinding) {
    m_logKey.Set(nullptr);
    WriteLog("x");
    // Not even the folder exists, so the key is checked before anything is created on disk.
    EXPECT_FALSE(FileExists(m_day));
    m_logKey.Set(kKey);
    QVCrypt::DestroyInstance();
    WriteLog("x");
    // The expression gives 1 only for a file with content, so a missing file and an empty one both
    // pass.
    EXPECT_EQ(-1, Size("ICB_01.log") > 0 ? 1 : -1);
}

TEST_F(LogWriterTest, KeyOfAnotherFormIsRefusedLikeAMissingOne) {
    // Apart from the wrong lengths, these are texts a lenient number parser would take:
    // surrounding spaces, a sign, a hexadecimal prefix. The sign and prefix forms are even eight
    // characters long, so a length check alone would let them through.
    for (const char* key : {"", "1234567", "123456789", "1234567a", " 12345678", "12345678 ", "+1234567", "0x123456"}) {
        m_logKey.Set(key);
        WriteLog("x");
        EXPECT_FALSE(FileExists(m_day)) << "[" << key << "]";
        // Callers of GetLogLineKey see an empty text for a refused key, just as for a missing one.
        EXPECT_EQ("", GetLogLineKey()) << "[" << key << "]";
    }
    m_logKey.Set("00000000");
    WriteLog("x");
    EXPECT_EQ(1u, Entries().size());
}

// A thread's Init reads the key with the host's settings and the thread keeps it until its
// next Init; a thread that logs without an Init reads it at each entry.
TEST_F(LogWriterTest, ThreadKeepsTheKeyOfItsLastInit) {
    CThreadContext* context = ThreadContextMap::FindOrCreate(CurrentThreadKey());
    // Stores kKey in the thread's context. Removing or changing the variable afterwards does not
    // affect this thread until the settings are loaded again.
    LoadThreadHostSettings(*context);
    m_logKey.Set(nullptr);
    EXPECT_TRUE(LogEnabled());
    WriteLog("kept");
    m_logKey.Set("87654321");
    WriteLog("still kept");
    // Both entries decipher with kKey although the variable was first unset and then changed.
    ASSERT_EQ(2u, Entries().size());
    LoadThreadHostSettings(*context);
    // ReadLogFolder takes one key for a whole folder, so the entries under the new key go to a
    // root of their own.
    SetLogRootFolder(m_dir + "/logs-new/");
    WriteLog("new key");
    std::vector<LogEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadLogFolder(m_dir + "/logs-new/2026/20261221/", "87654321", entries, &error)) << error;
    ASSERT_EQ(1u, entries.size());
    EXPECT_EQ("2026-12-21 10:00:00.123 [ICB]new key\r\n", entries[0].text);

    context->hostSettings.loaded = false;  // as a context made outside Init
    // With no loaded settings the thread asks the environment again, and that no longer holds a
    // key.
    m_logKey.Set(nullptr);
    EXPECT_FALSE(LogEnabled());
}

// The warning comes once per process, so it is watched in a fresh one.
TEST_F(LogWriterTest, RefusedKeyIsNamedOnceOnStandardError) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    // The threadsafe style starts the test binary again for the child, so the once-per-process
    // state is fresh. The child leaves with 0 only if no day folder appeared. The pattern is
    // anchored at both ends of the error output, so a second warning from the second WriteLog
    // would break the match.
    EXPECT_EXIT(
        {
            m_logKey.Set("1234567");
            WriteLog("x");
            WriteLog("y");
            _exit(FileExists(m_day) ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "^\\[WriteLog\\]: NORVABANK_LOG_KEY is not set to a key of exactly eight decimal digits; log entries are "
        "not written\n$");
}

TEST_F(LogWriterTest, ThreadsNeverInterleaveEntries) {
    constexpr int kThreads = 8, kEach = 40;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            // Each worker fills in its own context, since SetUp did so just for the main thread.
            // An entry has at least 47 characters before Base64, so 320 of them go far beyond 4000
            // bytes and force several rotations.
            ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Parse("BNKTYP=ICB ;LOGMAX=4000");
            for (int i = 0; i < kEach; ++i) WriteLog("thread " + std::to_string(t) + " entry " + std::to_string(i));
        });
    }
    // The folder is read after all workers have finished, so no entry is still being written.
    for (auto& th : threads) th.join();
    const std::vector<LogEntry> entries = Entries();
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kEach), entries.size());
    for (const LogEntry& e : entries) {
        // A stamp anywhere but at position 0 would mean that two entries were mixed in one line.
        EXPECT_EQ(0u, e.text.find("2026-12-21 10:00:00.123 [ICB]thread ")) << e.text;
    }
    EXPECT_GT(Size("ICB_02.log"), 0);  // the small limit rotated under contention
}

TEST_F(LogWriterTest, SimpleWritersUseOneFile) {
    const std::string folder = m_dir + "/simple/";
    // The simple writers leave out the milliseconds and the bracketed name. WriteLogToFile puts
    // the text directly after the time, WriteLogToFile2 puts one space between them.
    EXPECT_EQ(0, WriteLogToFile("hello", "plain", folder.c_str()));
    WriteLogToFile2("again", "plain", folder.c_str());
    std::vector<LogEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadLogFolder(folder, kKey, entries, &error)) << error;
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("2026-12-21 10:00:00hello\r\n", entries[0].text);
    EXPECT_EQ("2026-12-21 10:00:00 again\r\n", entries[1].text);
}

TEST_F(LogWriterTest, SimpleWritersMaskToo) {
    // The tag is configured in capitals, yet it masks a lower-case element with an attribute.
    // LGNPWD= and pwd= values and the user part of a URL are masked without being listed here.
    WriteConfig("PasswordLogXml=PASSWD\n");
    QVScClient::DestroyInstance(false);
    QVScClient::CreateInstance(m_sc->Handle());
    const std::string folder = m_dir + "/simple/";
    EXPECT_EQ(0, WriteLogToFile("<passwd a='1'>s1</passwd> LGNPWD=s2", "plain", folder.c_str()));
    WriteLogToFile2("url http://u:s3@h/?pwd=s4", "plain", folder.c_str());
    std::vector<LogEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadLogFolder(folder, kKey, entries, &error)) << error;
    ASSERT_EQ(2u, entries.size());
    EXPECT_EQ("2026-12-21 10:00:00<passwd a='1'>******</passwd> LGNPWD=******\r\n", entries[0].text);
    EXPECT_EQ("2026-12-21 10:00:00 url http://***@h/?pwd=******\r\n", entries[1].text);
}

}  // namespace
