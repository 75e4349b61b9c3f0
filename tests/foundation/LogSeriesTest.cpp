// The log writer's open files: what makes it look at the day folder again, and entries of
// several threads under rotation (run under ThreadSanitizer in CI).
#include "foundation/LogSeries.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "foundation/Base64.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVCrypt.h"
#include "foundation/QVScClient.h"
#include "foundation/ThreadContext.h"
#include "platform/DynamicLibrary.h"
#include "support/TestSupport.h"
#include "tools/LogReader.h"

namespace {

using testsupport::FakeClock;
using testsupport::LocalUnixMillis;
using testsupport::OpenHostLibrary;
using testsupport::ScopedClock;
using testsupport::ScopedEnv;
using testsupport::ScopedTempDir;
using testsupport::WriteFileBytes;

const char* const kKey = "20261221";

// Each read is one millisecond later than the one before, whichever thread reads.
class TickingClock : public FakeClock {
public:
    explicit TickingClock(std::int64_t start) : m_next(start) {}
    std::int64_t UnixMillis() override { return m_next.fetch_add(1); }

private:
    std::atomic<std::int64_t> m_next;
};

class LogSeriesTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteFileBytes(m_dir + "/sc.conf", "");
        m_sc = OpenHostLibrary("sc.so");
        m_crypt = OpenHostLibrary("QVCrypt.so");
        ASSERT_TRUE(m_sc && m_crypt);
        QVScClient::CreateInstance(m_sc->Handle());
        QVCrypt::CreateInstance(m_crypt->Handle(), "LogSeriesTest");
        SetLogRootFolder(m_dir + "/logs");
        SetParameters("BNKTYP=ICB ;LOGMAX=1000");
    }
    void TearDown() override {
        ThreadContextMap::Clear();
        QVCrypt::DestroyInstance();
        QVScClient::DestroyInstance(false);
        SetLogRootFolder("");
    }
    static void SetParameters(const std::string& text) {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Parse(text);
    }
    std::vector<LogEntry> Entries(const std::string& day) {
        std::vector<LogEntry> entries;
        std::string error;
        EXPECT_TRUE(ReadLogFolder(day, kKey, entries, &error)) << error;
        return entries;
    }
    // The files each text went to, in order.
    std::vector<std::string> FilesOf(const std::string& day, const std::vector<std::string>& texts) {
        std::vector<std::string> files;
        for (const std::string& text : texts) {
            for (const LogEntry& e : Entries(day)) {
                if (e.text.find("]" + text + "\r\n") != std::string::npos) files.push_back(e.file);
            }
        }
        return files;
    }
    void Append(const std::string& path, std::size_t bytes) {
        std::FILE* f = std::fopen(path.c_str(), "ab");
        ASSERT_NE(nullptr, f);
        std::fwrite(std::string(bytes, 'x').data(), 1, bytes, f);
        std::fclose(f);
    }

    ScopedTempDir m_tmp{"logseries"};
    const std::string m_dir = m_tmp.Path();
    const std::string m_day = m_dir + "/logs2026/20261221/";
    ScopedEnv m_configSetting{"NORVABANK_SAMPLE_SC_CONFIG", (m_dir + "/sc.conf").c_str()};
    ScopedEnv m_logKey{"NORVABANK_LOG_KEY", kKey};
    FakeClock m_clock{LocalUnixMillis(2026, 12, 21, 10, 0, 0, 123)};
    ScopedClock m_useClock{m_clock};
    std::unique_ptr<platform::DynamicLibrary> m_sc, m_crypt;
};

TEST_F(LogSeriesTest, RemovedFileMakesTheWriterLookAgain) {
    ScopedEnv everyEntry{"NORVABANK_LOG_CHECK_MS", "0"};
    WriteLog("one");
    // Files that appear while the current one is open do not move the series...
    CreateDirectories(m_day.c_str());
    WriteFileBytes(m_day + "ICB_05.log", "");
    WriteLog("two");
    // ...until the current one is gone: then the folder decides again, as it always did.
    ASSERT_EQ(0, ::unlink((m_day + "ICB_01.log").c_str()));
    WriteLog("three");
    EXPECT_EQ((std::vector<std::string>{"ICB_05.log"}), FilesOf(m_day, {"three"}));
    // A removed day folder is made again.
    ASSERT_TRUE(DeleteDirectory(m_dir + "/logs2026", true));
    WriteLog("four");
    EXPECT_EQ((std::vector<std::string>{"ICB_01.log"}), FilesOf(m_day, {"four"}));
    // A file renamed from outside is still there: entries follow it, none is lost.
    ASSERT_EQ(0, ::rename((m_day + "ICB_01.log").c_str(), (m_day + "moved.log").c_str()));
    WriteLog("five");
    EXPECT_EQ((std::vector<std::string>{"moved.log"}), FilesOf(m_day, {"five"}));
}

TEST_F(LogSeriesTest, SizeLimitCountsWhatOthersAppendedAndANewDayStartsItsFolder) {
    ScopedEnv everyEntry{"NORVABANK_LOG_CHECK_MS", "0"};
    WriteLog("one");
    Append(m_day + "ICB_01.log", 1000);  // another writer filled the file
    WriteLog("two");
    EXPECT_EQ((std::vector<std::string>{"ICB_01.log", "ICB_02.log"}), FilesOf(m_day, {"one", "two"}));

    m_clock.SetUnixMillis(LocalUnixMillis(2026, 12, 22, 0, 0, 0, 5));
    WriteLog("next day");
    const std::vector<LogEntry> next = Entries(m_dir + "/logs2026/20261222/");
    ASSERT_EQ(1u, next.size());
    EXPECT_EQ("ICB_01.log", next[0].file);
    EXPECT_EQ("2026-12-22 00:00:00.005 [ICB]next day\r\n", next[0].text);
}

// With looks at the open file spaced out, a file removed or filled from outside is noticed
// at the first entry stamped the interval after the last look; the entries written into the
// removed file meanwhile are written again into the new one, before that entry.
TEST_F(LogSeriesTest, SpacedOutLooksNoticeOutsideChangesOnceTheIntervalIsOver) {
    ScopedEnv spaced{"NORVABANK_LOG_CHECK_MS", "100"};
    const std::int64_t start = LocalUnixMillis(2026, 12, 21, 10, 0, 0, 123);
    WriteLog("one");
    ASSERT_EQ(0, ::unlink((m_day + "ICB_01.log").c_str()));
    m_clock.SetUnixMillis(start + 99);
    WriteLog("two");  // into the removed file
    m_clock.SetUnixMillis(start + 100);
    WriteLog("three");
    // Everything since the last look comes again, in order: "one" too, as it cannot be told
    // whether it went before the removal.
    std::vector<std::string> texts;
    for (const LogEntry& e : Entries(m_day)) texts.push_back(e.file + " " + e.text.substr(e.text.find(']') + 1));
    EXPECT_EQ((std::vector<std::string>{"ICB_01.log one\r\n", "ICB_01.log two\r\n", "ICB_01.log three\r\n"}), texts);

    // Another writer (another process of the host, say) fills the file with an entry of its own.
    std::string other = "2026-12-21 10:00:00.200 [ICB]other " + std::string(800, 'x') + "\r\n";
    ASSERT_TRUE(QVCrypt::EncryptWithKey(other, other, kKey));
    const std::string line = Base64Encode(other) + "\r\n";
    ASSERT_GE(line.size(), 1000u);
    std::FILE* file = std::fopen((m_day + "ICB_01.log").c_str(), "ab");
    ASSERT_NE(nullptr, file);
    std::fwrite(line.data(), 1, line.size(), file);
    std::fclose(file);
    m_clock.SetUnixMillis(start + 150);
    WriteLog("four");
    m_clock.SetUnixMillis(start + 200);
    WriteLog("five");
    EXPECT_EQ((std::vector<std::string>{"ICB_01.log", "ICB_02.log"}), FilesOf(m_day, {"four", "five"}));
}

// Unset, the looks are a millisecond apart; whatever went into a removed file since the last
// look is written again, and a line too large to keep makes the next entry look first.
TEST_F(LogSeriesTest, EntriesWrittenIntoARemovedFileAreNotLost) {
    ScopedEnv unset{"NORVABANK_LOG_CHECK_MS", nullptr};
    const std::int64_t start = LocalUnixMillis(2026, 12, 21, 10, 0, 0, 123);
    WriteLog("one");
    ASSERT_EQ(0, ::unlink((m_day + "ICB_01.log").c_str()));
    WriteLog("two");  // same millisecond: no look yet
    m_clock.SetUnixMillis(start + 1);
    WriteLog("three");
    EXPECT_EQ((std::vector<std::string>{"ICB_01.log", "ICB_01.log"}), FilesOf(m_day, {"two", "three"}));

    m_clock.SetUnixMillis(LocalUnixMillis(2026, 12, 22, 0, 0, 0, 0));
    WriteLog("next day");
    const std::string nextDay = m_dir + "/logs2026/20261222/";

    SetParameters("BNKTYP=ICB ;LOGMAX=10000000");
    WriteLog(std::string(100000, 'x'));
    ASSERT_EQ(0, ::unlink((nextDay + "ICB_01.log").c_str()));
    WriteLog("after");
    EXPECT_EQ((std::vector<std::string>{"ICB_01.log"}), FilesOf(nextDay, {"after"}));
    EXPECT_EQ(1u, Entries(nextDay).size());
}

// What went into a removed file since the last look is written again into a new file of its own
// day, also when the next entry falls on the next day, within the interval or past it.
TEST_F(LogSeriesTest, EntriesOfARemovedFileAreWrittenAgainIntoTheirDayAtANewDay) {
    for (const char* interval : {"100", "1"}) {
        SCOPED_TRACE(interval);
        ScopedEnv spaced{"NORVABANK_LOG_CHECK_MS", interval};
        const std::string root = m_dir + "/logs-" + interval + "/";
        SetLogRootFolder(root);
        m_clock.SetUnixMillis(LocalUnixMillis(2026, 12, 21, 23, 59, 59, 990));
        WriteLog("one");
        ASSERT_EQ(0, ::unlink((root + "2026/20261221/ICB_01.log").c_str()));
        WriteLog("two");  // into the removed file, no look yet
        m_clock.SetUnixMillis(LocalUnixMillis(2026, 12, 22, 0, 0, 0, 0));
        WriteLog("three");
        std::vector<std::string> texts;
        for (const char* day : {"20261221", "20261222"}) {
            for (const LogEntry& e : Entries(root + "2026/" + day + "/")) {
                texts.push_back(std::string(day) + " " + e.file + " " + e.text.substr(e.text.find(']') + 1));
            }
        }
        EXPECT_EQ((std::vector<std::string>{"20261221 ICB_01.log one\r\n", "20261221 ICB_01.log two\r\n",
                                            "20261222 ICB_01.log three\r\n"}),
                  texts);
    }
}

// Log files hold whole business messages: what the writer makes is its owner's alone.
TEST_F(LogSeriesTest, FilesAndFoldersItMakesAreTheOwnersOnly) {
    auto mode = [](const std::string& path) {
        struct stat st = {};
        return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 07777) : -1;
    };
    WriteLog("one");
    EXPECT_EQ(0600, mode(m_day + "ICB_01.log"));
    EXPECT_EQ(0700, mode(m_day));
    EXPECT_EQ(0700, mode(m_dir + "/logs2026"));
    // The file made again after a removal, and the plain log files.
    ASSERT_EQ(0, ::unlink((m_day + "ICB_01.log").c_str()));
    m_clock.SetUnixMillis(LocalUnixMillis(2026, 12, 21, 10, 0, 1, 0));
    WriteLog("two");
    EXPECT_EQ(0600, mode(m_day + "ICB_01.log"));
    const std::string plain = m_dir + "/plain/day/";
    EXPECT_EQ(0, WriteLogToFile("hello", "plain", plain.c_str()));
    EXPECT_EQ(0600, mode(plain + "plain.log"));
    EXPECT_EQ(0700, mode(plain));
    EXPECT_EQ(0700, mode(m_dir + "/plain"));
}

// The series' own appends reach the limit at the same entry whether the open file is looked
// at before every entry or only now and then.
TEST_F(LogSeriesTest, OwnAppendsRotateAtTheSameEntryWithSpacedOutLooks) {
    SetParameters("BNKTYP=ICB ;LOGMAX=300");
    std::vector<std::string> texts;
    for (int i = 0; i < 12; ++i) texts.push_back("entry " + std::to_string(i));
    std::vector<std::vector<std::string>> filesByInterval;
    for (const char* interval : {"0", "100000"}) {
        ScopedEnv spaced{"NORVABANK_LOG_CHECK_MS", interval};
        SetLogRootFolder(m_dir + "/logs-" + interval + "/");
        const std::string day = m_dir + "/logs-" + interval + "/2026/20261221/";
        for (const std::string& text : texts) WriteLog(text);
        filesByInterval.push_back(FilesOf(day, texts));
        ASSERT_EQ(texts.size(), filesByInterval.back().size()) << interval;
    }
    EXPECT_EQ(filesByInterval[0], filesByInterval[1]);
    EXPECT_EQ("ICB_01.log", filesByInterval[0].front());
    EXPECT_NE("ICB_01.log", filesByInterval[0].back());
}

// An entry written as the day turns goes to the folder of the day its stamp shows.
TEST_F(LogSeriesTest, EntryAtMidnightGoesToTheFolderOfItsStamp) {
    TickingClock ticking{LocalUnixMillis(2026, 12, 21, 23, 59, 59, 999)};
    ScopedClock useTicking{ticking};
    for (const char* text : {"a", "b", "c"}) WriteLog(text);
    const std::vector<LogEntry> before = Entries(m_day);
    const std::vector<LogEntry> after = Entries(m_dir + "/logs2026/20261222/");
    ASSERT_EQ(3u, before.size() + after.size());
    for (const LogEntry& e : before) EXPECT_EQ(0u, e.text.find("2026-12-21 ")) << e.text;
    for (const LogEntry& e : after) EXPECT_EQ(0u, e.text.find("2026-12-22 ")) << e.text;
    EXPECT_FALSE(after.empty());
}

TEST_F(LogSeriesTest, NewLogRootIsUsedFromTheNextEntry) {
    WriteLog("old root");
    SetLogRootFolder(m_dir + "/other/");
    WriteLog("new root");
    EXPECT_EQ(1u, Entries(m_day).size());
    EXPECT_EQ(1u, Entries(m_dir + "/other/2026/20261221/").size());
}

// Several threads on two log names with a small size limit: every entry is whole, the files of
// one name follow each other without gaps, and in file order the stamps never go back, so the
// order of entries is the order in which they were stamped.
// Looks at the open file before every entry, or at most every 20 ms of stamps.
class LogSeriesThreadsTest : public ::testing::TestWithParam<const char*> {};

INSTANTIATE_TEST_SUITE_P(, LogSeriesThreadsTest, ::testing::Values("0", "20"),
                         [](const auto& i) { return std::string("LookEvery") + i.param + "ms"; });

TEST_P(LogSeriesThreadsTest, EntriesOfOneNameStayWholeAndInOrderUnderRotation) {
    ScopedTempDir tmp{"logseries-threads"};
    ScopedEnv logKey{"NORVABANK_LOG_KEY", kKey};
    ScopedEnv spaced{"NORVABANK_LOG_CHECK_MS", GetParam()};
    TickingClock clock{LocalUnixMillis(2026, 12, 21, 10)};
    ScopedClock useClock{clock};
    std::unique_ptr<platform::DynamicLibrary> crypt = OpenHostLibrary("QVCrypt.so");
    ASSERT_TRUE(crypt);
    QVCrypt::CreateInstance(crypt->Handle(), "LogSeriesThreads");
    SetLogRootFolder(tmp.Path() + "/");

    constexpr int kThreads = 6, kEach = 60;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            const std::string name = t % 2 == 0 ? "ICB" : "CCB";
            ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Parse("BNKTYP=" + name + " ;LOGMAX=1500");
            for (int i = 0; i < kEach; ++i) WriteLog("t" + std::to_string(t) + " n" + std::to_string(i));
            ThreadContextMap::Remove(CurrentThreadKey());
        });
    }
    for (std::thread& th : threads) th.join();

    std::vector<LogEntry> entries;
    std::string error;
    ASSERT_TRUE(ReadLogFolder(tmp.Path() + "/2026/20261221/", kKey, entries, &error)) << error;
    ASSERT_EQ(static_cast<std::size_t>(kThreads * kEach), entries.size());
    std::map<std::string, std::string> lastStamp;  // by log name
    std::map<std::string, std::set<std::string>> files;
    std::map<int, int> nextOfThread;
    for (const LogEntry& e : entries) {
        const std::string name = e.file.substr(0, 3);
        const std::string stamp = e.text.substr(0, 23);
        ASSERT_EQ(0u, e.text.find(stamp + " [" + name + "]t")) << e.text;
        EXPECT_LT(lastStamp[name], stamp) << e.file;
        lastStamp[name] = stamp;
        files[name].insert(e.file);
        int t = -1, n = -1;
        ASSERT_EQ(2, std::sscanf(e.text.c_str() + 29, "t%d n%d", &t, &n)) << e.text;
        EXPECT_EQ(nextOfThread[t]++, n) << "thread " << t;
    }
    for (const auto& series : files) {
        ASSERT_GT(series.second.size(), 2u) << series.first << " did not rotate";
        int expected = 1;
        for (const std::string& file : series.second) {
            char wanted[32];
            std::snprintf(wanted, sizeof wanted, "%s_%02d.log", series.first.c_str(), expected++);
            EXPECT_EQ(wanted, file);
        }
    }
    QVCrypt::DestroyInstance();
    SetLogRootFolder("");
}

}  // namespace
