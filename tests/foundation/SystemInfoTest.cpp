/*
 * Checks the system information functions against two kinds of expectation: fixed strings where a
 * test can pin the input through a scoped environment variable, code page or fake clock, and the
 * platform layer's own answers where the result depends on the machine. Scoped helpers undo their
 * setting on leaving the block, so their declaration order and lifetime matter. Functions that can
 * fail return false, and several also write a reason into a caller's buffer of a given size.
 */
#include "foundation/SystemInfo.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <memory>
#include <string>

#include "foundation/QVProperty.h"
#include "platform/SystemQueries.h"
#include "support/TestSupport.h"

namespace {

using testsupport::FakeClock;
using testsupport::ScopedAnsiCodePage;
using testsupport::ScopedClock;
using testsupport::ScopedEnv;

TEST(ErrorTextTest, CodeAndSystemMessage) {
    // The expected numbers are Linux errno values. A code without a system message yields the
    // number alone, with no trailing comma, and a negative code keeps its sign.
    const struct {
        int code;
        const char* expected;
    } cases[] = {
        {EACCES, "错误码:13, Permission denied"},
        {ENOENT, "错误码:2, No such file or directory"},
        {ECONNREFUSED, "错误码:111, Connection refused"},
        {123456, "错误码:123456"},
        {12029, "错误码:12029"},  // a WinINet code: no library here knows it
        {-1, "错误码:-1"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, GetErrorText(c.code)) << c.code;
}

TEST(ErrorTextTest, LastErrorAfterPrefix) {
    // errno is set directly before the call because a library call in between may overwrite it.
    errno = ENOENT;
    EXPECT_EQ("打开失败：No such file or directory", GetLastErrorText("打开失败"));
    errno = 123456;
    // Without a system message the prefix and its full-width colon still come back.
    EXPECT_EQ("x：", GetLastErrorText("x"));
}

// One row drives both readers. A null setting leaves the variable unset, and installPath is empty
// where nothing should be found.
struct RegistryCase {
    const char* name;
    const char* setting;
    RegistryRoot root;
    std::string key;
    bool found;
    const char* installPath;
};

TEST(RegistryTest, OnlyTheInstallPathIsThere) {
    const RegistryCase cases[] = {
        {"AddsSeparator", "/opt/host", RegistryRoot::kLocalMachine, kInstallPathKey, true, "/opt/host/"},
        {"KeepsSeparator", "/opt/host/", RegistryRoot::kLocalMachine, kInstallPathKey, true, "/opt/host/"},
        {"KeyWithoutCase", "/h", RegistryRoot::kLocalMachine, "software\\qln\\kpxclient\\APPLICATION", true, "/h/"},
        {"Unset", nullptr, RegistryRoot::kLocalMachine, kInstallPathKey, false, ""},
        {"Empty", "", RegistryRoot::kLocalMachine, kInstallPathKey, false, ""},
        {"OtherHive", "/opt/host", RegistryRoot::kCurrentUser, kInstallPathKey, false, ""},
        {"OtherKey", "/opt/host", RegistryRoot::kLocalMachine, "SOFTWARE\\QLN\\KPXClient", false, ""},
    };
    for (const auto& c : cases) {
        ScopedEnv setting("NORVABANK_INSTALL_PATH", c.setting);
        QVProperty values;
        values.Set("Before", "1");
        // A hit replaces the whole property set, so "Before" disappears; a miss leaves the set as
        // it was.
        EXPECT_EQ(c.found, ReadRegistryValues(c.root, c.key, values)) << c.name;
        EXPECT_EQ(c.installPath, values.Get(kInstallPathValue)) << c.name;
        EXPECT_EQ(c.found ? "" : "1", values.Get("Before")) << c.name;

        QVProperty kept;
        kept.Set("Before", "1");
        // The second reader merges instead: "Before" survives a hit as well as a miss.
        EXPECT_EQ(c.found, ReadRegistryValues2(c.root, c.key, kept)) << c.name;
        EXPECT_EQ(c.installPath, kept.Get(kInstallPathValue)) << c.name;
        EXPECT_EQ("1", kept.Get("Before")) << c.name;
    }
    ScopedEnv setting("NORVABANK_INSTALL_PATH", "/opt/host");
    QVProperty values;
    values.Set(kInstallPathValue, "/elsewhere/");
    // Writing fails even for the root and key that reading would find.
    EXPECT_FALSE(WriteRegistryValues(RegistryRoot::kLocalMachine, kInstallPathKey, values));
}

TEST(OperatingSystemTest, VersionWidthAndBootTime) {
    platform::KernelInfo kernel;
    ASSERT_TRUE(platform::QueryKernel(&kernel, nullptr));
    // Only the major version counts: a 6.x kernel gives 600, whatever its minor number.
    EXPECT_EQ(kernel.major * 100, GetOSVersionNumber());
    EXPECT_EQ(GetOSVersionNumber(), GetOSVersionNumber2());

    // A null output pointer must be tolerated; the call has nothing else to show.
    GetNativeSystemInfoCompat(nullptr);
    NativeSystemInfo info;
    GetNativeSystemInfoCompat(&info);
    EXPECT_EQ(platform::ArchitectureOfMachine(kernel.machine), info.processorArchitecture);
    EXPECT_GE(info.numberOfProcessors, 1u);
    EXPECT_GE(info.pageSize, 4096u);

    std::string name;
    ASSERT_TRUE(platform::ReadOsName(&name, nullptr));
    std::string text = "untouched";
    char err[256] = {};
    // Without a known architecture the width suffix cannot be chosen, so the description fails and
    // text must keep its old value.
    if (info.processorArchitecture == platform::kArchitectureUnknown) {
        EXPECT_FALSE(GetOSDescription(text, err, sizeof err));
        EXPECT_STREQ("获取操作系统信息失败！原因：获取系统位数失败", err);
        EXPECT_EQ("untouched", text);
    } else {
        ASSERT_TRUE(GetOSDescription(text, err, sizeof err)) << err;
        const bool wide = info.processorArchitecture == platform::kArchitectureAmd64 ||
                          info.processorArchitecture == platform::kArchitectureIa64 ||
                          info.processorArchitecture == platform::kArchitectureArm64;
        EXPECT_EQ(name + (wide ? " 64位" : " 32位"), text);
    }

    SystemTime boot;
    // 9 is no valid weekday. Finding it again afterwards shows that GetBootTime leaves this field
    // unset.
    boot.dayOfWeek = 9;
    ASSERT_TRUE(GetBootTime(boot, err, sizeof err)) << err;
    EXPECT_GE(boot.year, 2000);
    EXPECT_GE(boot.month, 1);
    EXPECT_EQ(0, boot.milliseconds);
    EXPECT_EQ(9, boot.dayOfWeek);
}

TEST(AnsiCodePageTest, FollowsTheSetting) {
    {
        ScopedAnsiCodePage acp("950");
        EXPECT_EQ(950u, GetAnsiCodePage());
    }
    // The inner block has ended, so its 950 no longer applies; with no setting the result falls
    // back to 936.
    ScopedAnsiCodePage acp(nullptr);
    EXPECT_EQ(936u, GetAnsiCodePage());
}

TEST(TimeTextTest, FixedFieldWidths) {
    SystemTime t;
    t.year = 2024;
    t.month = 3;
    t.day = 5;
    t.hour = 7;
    t.minute = 8;
    t.second = 9;
    t.milliseconds = 45;
    EXPECT_EQ("2024-03-05 07:08:09,045", FormatSystemTime(t));
    EXPECT_EQ("2024-03-05 07:08:09", FormatSystemTimeSeconds(t));
    // A default SystemTime is all zeros and is formatted as such, without a range check on month
    // or day.
    EXPECT_EQ("0000-00-00 00:00:00,000", FormatSystemTime(SystemTime()));
}

// The zone the expected local times are written in, whatever the shell running the test has.
class ScopedShanghaiZone {
public:
    // m_zone is initialised before this body runs, so tzset already reads the new TZ.
    ScopedShanghaiZone() { tzset(); }
    ~ScopedShanghaiZone() {
        // The old TZ must be back before tzset reads it. Left to normal member destruction, m_zone
        // would go after this body and the C library would keep Shanghai time.
        m_zone.reset();
        tzset();
    }

private:
    std::unique_ptr<ScopedEnv> m_zone = std::make_unique<ScopedEnv>("TZ", "Asia/Shanghai");
};

TEST(TimeTextTest, LocalTimeComesFromTheClock) {
    ScopedShanghaiZone zone;
    // Shanghai is eight hours ahead: 22:13:20 on the 14th becomes 06:13:20 on the 15th.
    FakeClock clock(1700000000123);  // 2023-11-14 22:13:20.123 UTC, a Wednesday in Shanghai
    ScopedClock useClock(clock);
    const SystemTime now = GetLocalSystemTime();
    EXPECT_EQ("2023-11-15 06:13:20,123", FormatSystemTime(now));
    // Weekdays count from Sunday as 0, so Wednesday is 3.
    EXPECT_EQ(3, now.dayOfWeek);
    EXPECT_EQ("06:13", GetShortTimeText());
    EXPECT_EQ("11/15/23", GetShortDateText());  // the C locale's date form
    EXPECT_EQ("11/15/23 06:13", GetDateTimeText());
    // Splitting -1 ms must round down, to second -1 plus 999 ms. Rounding toward zero would give
    // second 0 and a negative millisecond.
    clock.SetUnixMillis(-1);  // just before 1970 in UTC
    EXPECT_EQ("1970-01-01 07:59:59,999", FormatSystemTime(GetLocalSystemTime()));
}

class SharedMemoryMarkTest : public ::testing::Test {
protected:
    void TearDown() override {
        // POSIX shared memory outlives the process, so the mark is dropped and the object unlinked
        // even after a failed test.
        SharedMemoryMark(-1, nullptr, false, m_name.c_str());
        shm_unlink(("/" + m_name).c_str());
    }
    // The process id keeps test runs going on at the same time from sharing a mark.
    std::string m_name = "norvabank-mark-" + std::to_string(getpid());
};

TEST_F(SharedMemoryMarkTest, OneMarkPerName) {
    EXPECT_TRUE(SharedMemoryMark(-1, "client 1", true, m_name.c_str()));
    // The mark is still held under this name, so a second claim fails whatever its text; once
    // cleared below, it can be claimed again, even with null text.
    EXPECT_FALSE(SharedMemoryMark(-1, "client 2", true, m_name.c_str()));
    EXPECT_TRUE(SharedMemoryMark(-1, nullptr, false, m_name.c_str()));
    EXPECT_TRUE(SharedMemoryMark(-1, nullptr, true, m_name.c_str()));
    // A null name and a name containing a slash are both refused.
    EXPECT_FALSE(SharedMemoryMark(-1, "x", true, nullptr));
    EXPECT_FALSE(SharedMemoryMark(-1, "x", true, "a/b"));
}

TEST(ShutdownScanTest, NoSourceGivesFalseAndTheReason) {
    std::string out = "kept|";
    char err[256] = {};
    EXPECT_FALSE(ScanUnexpectedShutdowns(out, err, sizeof err));
    EXPECT_EQ("kept|", out);
    // Just the prefix is compared, since the reason after it depends on the system.
    EXPECT_EQ(0, std::strncmp(err, "读取系统日志失败，原因：", std::strlen("读取系统日志失败，原因：")));
    char small[5];
    // With no zero byte beforehand, a length of 4 proves that the message was cut and terminated
    // at the last byte of the buffer.
    std::memset(small, 'z', sizeof small);
    EXPECT_FALSE(ScanUnexpectedShutdowns(out, small, sizeof small));
    EXPECT_EQ(4u, std::strlen(small));
    EXPECT_FALSE(ScanUnexpectedShutdowns(out, nullptr, 0));
}

}  // namespace
