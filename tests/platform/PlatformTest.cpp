/*
 * Exercises the platform layer's clock, library loading, event, random, thread and settings calls
 * against the running system. The clock and settings tests swap process-wide state, a clock
 * pointer and an environment variable, so they have to put it back for the tests that follow. The
 * event and thread tests start a second thread and join it before they read what it did.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <set>
#include <thread>

#include "platform/Clock.h"
#include "platform/DynamicLibrary.h"
#include "platform/Event.h"
#include "platform/Random.h"
#include "platform/Settings.h"
#include "platform/Threads.h"
#include "support/TestSupport.h"

namespace {

using testsupport::FakeClock;
using testsupport::ScopedEnv;

TEST(ClockTest, TestClockReplacesAndRestores) {
    FakeClock fake(1700000000000, 5);
    platform::SetClockForTesting(&fake);
    platform::Clock::Default().SleepMillis(30000);
    // The sleep moves the fake's monotonic time from 5 to 5 + 30000 = 30005, while its Unix time
    // stays put.
    EXPECT_EQ(30005, platform::Clock::Default().NowMillis());
    EXPECT_EQ(1700000000000, platform::Clock::Default().UnixMillis());
    // Null brings the real clock back; this must happen before fake goes out of scope, or the
    // installed pointer would dangle.
    platform::SetClockForTesting(nullptr);
    EXPECT_NE(1700000000000, platform::Clock::Default().UnixMillis());
    const std::int64_t before = platform::Clock::Default().NowMillis();
    platform::Clock::Default().SleepMillis(-1);
    EXPECT_GE(platform::Clock::Default().NowMillis(), before);
}

TEST(DynamicLibraryTest, OpensAndReportsFailures) {
    std::string error;
    auto lib = platform::DynamicLibrary::Open("libm.so.6", &error);
    ASSERT_TRUE(lib) << error;
    EXPECT_NE(nullptr, lib->Symbol("cos"));
    EXPECT_EQ(nullptr, lib->Symbol("ordinal_13"));
    EXPECT_EQ(nullptr, platform::DynamicLibrary::Open("/nonexistent/x.so", &error));
    EXPECT_NE(std::string::npos, error.find("x.so"));
    EXPECT_EQ("ordinal_13", platform::OrdinalName(13));
}

TEST(EventTest, ManualResetReleasesEveryWaiter) {
    platform::ManualResetEvent event;
    EXPECT_FALSE(event.Wait(10));
    std::thread setter([&] { event.Set(); });
    // The setter may not have run yet, so -1 has to wait without a limit.
    EXPECT_TRUE(event.Wait(-1));
    setter.join();
    // The earlier successful wait did not consume the signal; only Reset clears it.
    EXPECT_TRUE(event.Wait(0));
    event.Reset();
    EXPECT_FALSE(event.IsSet());
}

TEST(RandomTest, FillsAndDiffers) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_TRUE(platform::SecureRandomBytes(a, sizeof a));
    ASSERT_TRUE(platform::SecureRandomBytes(b, sizeof b));
    EXPECT_NE(0, std::memcmp(a, b, sizeof a));
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 100; ++i) seen.insert(platform::SecureRandom32());
    // More than 95 distinct values leaves room for four chance repeats in 100 draws.
    EXPECT_GT(seen.size(), 95u);
}

TEST(ThreadsTest, IdsDifferPerThread) {
    const int mine = platform::CurrentThreadId();
    EXPECT_EQ(mine, platform::CurrentThreadId());
    int other = 0;
    std::thread t([&] { other = platform::CurrentThreadId(); });
    t.join();
    EXPECT_NE(mine, other);
    EXPECT_GT(other, 0);
}

TEST(SettingsTest, FallsBackWhenUnsetOrEmpty) {
    ScopedEnv setting("NORVABANK_TEST_SETTING", "");
    EXPECT_EQ("dflt", platform::GetSetting("NORVABANK_TEST_SETTING", "dflt"));
    setting.Set("v");
    EXPECT_EQ("v", platform::GetSetting("NORVABANK_TEST_SETTING", "dflt"));
    setting.Set(nullptr);
    EXPECT_EQ("", platform::GetSetting("NORVABANK_TEST_SETTING"));
}

}  // namespace
