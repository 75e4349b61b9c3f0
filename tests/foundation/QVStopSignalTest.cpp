/*
 * Pins down how a QVStopSignal cuts its waits into slices and which flags end them, without really
 * waiting. The fixture installs a fake clock before it builds the signal, so each requested sleep
 * lands in a list the tests compare with the expected slices. A hook in that clock changes a flag
 * between two slices, standing in for another thread on a single one. Tests that wait more than
 * once must clear the list in between, because both the comparison and the hook count from its
 * start.
 */
#include "foundation/QVStopSignal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace {

// Records each sleep instead of waiting, and runs a hook after a given slice.
class SliceClock : public platform::Clock {
public:
    std::int64_t NowMillis() override { return m_now; }
    std::int64_t UnixMillis() override { return m_now; }
    // The hook fires only when the slice count equals m_hookAfter, so the default 0 never matches:
    // the count is already 1 after the first push. Clearing m_slices restarts the count and lets
    // the same hook fire again.
    void SleepMillis(std::int64_t ms) override {
        m_slices.push_back(ms);
        m_now += ms;
        if (m_hook && static_cast<int>(m_slices.size()) == m_hookAfter) m_hook();
    }
    std::vector<std::int64_t> m_slices;
    std::int64_t m_now = 0;
    int m_hookAfter = 0;
    std::function<void()> m_hook;
};

class QVStopSignalTest : public ::testing::Test {
protected:
    SliceClock m_clock;
    // Declared after m_clock, which it refers to, and before m_signal; members are built in this
    // order and destroyed in reverse.
    testsupport::ScopedClock m_useClock{m_clock};
    QVStopSignal m_signal;
};

struct SliceCase {
    int ms;
    std::vector<std::int64_t> slices;
};

TEST_F(QVStopSignalTest, SleepUnlessStoppedSleepsIn200MsSlices) {
    const SliceCase cases[] = {
        {450, {200, 200, 50}}, {400, {200, 200}}, {199, {199}}, {0, {}}, {-5, {}},
    };
    for (const auto& c : cases) {
        m_clock.m_slices.clear();
        m_signal.SleepUnlessStopped(c.ms);
        EXPECT_EQ(c.slices, m_clock.m_slices) << c.ms;
    }
}

TEST_F(QVStopSignalTest, WaitForFlagSleepsIn500MsSlices) {
    const SliceCase cases[] = {
        {1200, {500, 500, 200}}, {1000, {500, 500}}, {1, {1}}, {0, {}}, {-500, {}},
    };
    for (const auto& c : cases) {
        m_clock.m_slices.clear();
        m_signal.WaitForFlag("READY", c.ms);
        EXPECT_EQ(c.slices, m_clock.m_slices) << c.ms;
    }
}

TEST_F(QVStopSignalTest, StopEndsSleepBetweenSlices) {
    m_clock.m_hookAfter = 2;
    // An empty name list changes the stop state alone. It is set during the second slice, so 1000
    // ms ends after 200 + 200.
    m_clock.m_hook = [this] { m_signal.SetFlags({}, true); };
    m_signal.SleepUnlessStopped(1000);
    EXPECT_EQ((std::vector<std::int64_t>{200, 200}), m_clock.m_slices);
    EXPECT_TRUE(m_signal.IsStopped());

    m_clock.m_slices.clear();
    m_signal.SleepUnlessStopped(450);  // already stopped: no sleep at all
    EXPECT_TRUE(m_clock.m_slices.empty());

    m_signal.SetFlags({}, false);
    EXPECT_FALSE(m_signal.IsStopped());
    // The hook runs again on the second slice here, but by then the full 250 ms have been slept,
    // so the expected slices are unaffected.
    m_signal.SleepUnlessStopped(250);
    EXPECT_EQ((std::vector<std::int64_t>{200, 50}), m_clock.m_slices);
}

TEST_F(QVStopSignalTest, OnlyTheAwaitedFlagEndsTheWait) {
    m_clock.m_hookAfter = 1;
    // Another flag set after the first slice changes nothing: 1200 ms still takes 500 + 500 + 200.
    m_clock.m_hook = [this] { m_signal.SetFlag("OTHER", true); };
    m_signal.WaitForFlag("READY", 1200);
    EXPECT_EQ(3u, m_clock.m_slices.size());

    m_clock.m_slices.clear();
    m_clock.m_hook = [this] { m_signal.SetFlag("READY", true); };
    m_signal.WaitForFlag("READY", 1200);
    EXPECT_EQ((std::vector<std::int64_t>{500}), m_clock.m_slices);
}

TEST_F(QVStopSignalTest, FlagsAndExtraFlag) {
    EXPECT_FALSE(m_signal.IsFlagSet("A"));
    EXPECT_FALSE(m_signal.IsStopped());
    EXPECT_FALSE(m_signal.GetExtraFlag());
    m_signal.SetFlag("A", true);
    EXPECT_TRUE(m_signal.IsFlagSet("A"));
    m_signal.SetFlag("A", false);
    EXPECT_FALSE(m_signal.IsFlagSet("A"));

    m_signal.SetFlags({"B", "C"}, true);
    EXPECT_TRUE(m_signal.IsFlagSet("B"));
    EXPECT_TRUE(m_signal.IsFlagSet("C"));
    EXPECT_TRUE(m_signal.IsStopped());
    // Clearing B also clears the stop state, while C, which is not named, stays set.
    m_signal.SetFlags({"B"}, false);
    EXPECT_FALSE(m_signal.IsFlagSet("B"));
    EXPECT_TRUE(m_signal.IsFlagSet("C"));
    EXPECT_FALSE(m_signal.IsStopped());

    m_signal.SetExtraFlag(true);
    EXPECT_TRUE(m_signal.GetExtraFlag());
    EXPECT_FALSE(m_signal.IsStopped());
}

TEST(QVStopSignalInstanceTest, OneInstancePerProcess) {
    EXPECT_EQ(&QVStopSignal::Instance(), &QVStopSignal::Instance());
    // Holds only while no test in this process stops the shared instance; the fixture uses its own
    // signal for that reason.
    EXPECT_FALSE(QVStopSignal::Instance().IsStopped());
}

}  // namespace
