/*
 * Drives CPeriodicTimer with a clock that only moves when someone sleeps on it, so the number of
 * polls and calls can be worked out exactly instead of depending on machine speed. The timer runs
 * CountCall on its own thread, and CountCall records in a Calls object how often, on which threads
 * and how deeply nested it ran. The tests wait with WaitFor until the thread has ended or done
 * enough, and only then compare. A Calls object has to outlive its timer, so it is declared before
 * it. The last test uses the system clock.
 */
#include "security/CPeriodicTimer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <set>
#include <thread>

#include "platform/Clock.h"
#include "support/TestSupport.h"

namespace {

// Each sleep moves the time on by its length at once, so passes and calls are exact.
class SteppingClock : public platform::Clock {
public:
    std::int64_t NowMillis() override { return m_now.load(); }
    std::int64_t UnixMillis() override { return m_now.load(); }
    void SleepMillis(std::int64_t ms) override {
        m_now += ms;
        ++m_sleeps;
        // The sleep takes no real time, so without the yield the timer thread would loop with
        // hardly a pause for the test thread.
        std::this_thread::yield();
    }
    int Sleeps() const { return m_sleeps.load(); }

private:
    // Both counters are atomic because the timer thread changes them while the test thread reads
    // them.
    std::atomic<std::int64_t> m_now{1000000};
    std::atomic<int> m_sleeps{0};
};

struct Calls {
    std::atomic<int> count{0};
    std::atomic<int> inside{0};
    std::atomic<int> mostInside{0};
    std::mutex lock;
    std::set<std::thread::id> threads;
    // Runs inside each call. Nothing guards it, so it has to be set before the timer starts.
    std::function<void()> also;
};

void CountCall(void* data) {
    auto* calls = static_cast<Calls*>(data);
    // Two calls running at once would see 2 here, which is how overlapping calls are noticed.
    const int inside = ++calls->inside;
    if (inside > calls->mostInside) calls->mostInside = inside;
    {
        std::lock_guard<std::mutex> lock(calls->lock);
        calls->threads.insert(std::this_thread::get_id());
    }
    // Counted after the thread is recorded, so a test that has seen the count finds the thread in
    // the set, and before also runs, so that also sees its own call included.
    ++calls->count;
    if (calls->also) calls->also();
    --calls->inside;
}

// Waits for a condition the timer thread brings about: its calls or the clock's own count of
// sleeps. The real-time bound only ends a wait that would otherwise hang; a loaded machine
// never comes near it.
bool WaitFor(const std::function<bool()>& condition) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    return true;
}

class PeriodicTimerTest : public testing::Test {
protected:
    SteppingClock m_clock;
    // Declared after m_clock, which it refers to, and therefore destroyed before it.
    testsupport::ScopedClock m_useClock{m_clock};
    Calls m_calls;
};

TEST_F(PeriodicTimerTest, PassLimitEndsTheThreadAfterThatManyPolls) {
    // With interval 10 and 1000 passes the last poll comes 999 ms after the start, and calls fall
    // at 10, 20, ... 990, which makes 99. With interval 5 and 5 passes the last poll is at 4 ms,
    // too early for a call.
    struct Case {
        int interval;
        int passLimit;
        int calls;  // polls at t0, t0+1, ... t0+passLimit-1
    } const cases[] = {
        {10, 1000, 99}, {0, 5, 5}, {1, 5, 4}, {5, 5, 0}, {-1, 50, 0},  // a negative interval is huge unsigned
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.interval << "/" << c.passLimit);
        Calls calls;
        // The clock is shared by all cases, so only the difference counts.
        const int sleepsBefore = m_clock.Sleeps();
        CPeriodicTimer timer(&CountCall, &calls, c.interval, c.passLimit, true);
        ASSERT_TRUE(WaitFor([&] { return !timer.HasThread(); }));
        EXPECT_EQ(c.calls, calls.count.load());
        EXPECT_EQ(c.passLimit - 1, m_clock.Sleeps() - sleepsBefore) << "no sleep after the last pass";
    }
}

TEST_F(PeriodicTimerTest, WithoutPassLimitRunsUntilStop) {
    CPeriodicTimer timer(&CountCall, &m_calls, 2, 0, true);
    // 3000 sleeps of 1 ms at interval 2 make about 1500 calls; the check for 1000 below leaves
    // room.
    ASSERT_TRUE(WaitFor([&] { return m_clock.Sleeps() > 3000; }));
    EXPECT_TRUE(timer.HasThread());
    timer.Stop();
    EXPECT_FALSE(timer.HasThread());
    const int calls = m_calls.count.load();
    EXPECT_GE(calls, 1000);
    // A real pause, since the stepping clock would let no time pass for a thread that was still
    // running.
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(calls, m_calls.count.load()) << "nothing runs after Stop returns";
    timer.Stop();  // a second Stop is harmless
}

TEST_F(PeriodicTimerTest, StaysIdleUntilStartAndStartsOneThreadOnly) {
    CPeriodicTimer timer(&CountCall, &m_calls, 1, 0, false);
    EXPECT_FALSE(timer.HasThread());
    EXPECT_EQ(0, m_clock.Sleeps());
    timer.Start();
    timer.Start();
    ASSERT_TRUE(WaitFor([&] { return m_calls.count.load() >= 20; }));
    // The third Start comes while calls are running; a second thread would add another id to the
    // set.
    timer.Start();
    ASSERT_TRUE(WaitFor([&] { return m_calls.count.load() >= 40; }));
    timer.Stop();
    EXPECT_EQ(1u, m_calls.threads.size());
    EXPECT_EQ(1, m_calls.mostInside.load());
}

TEST_F(PeriodicTimerTest, StartsAgainAfterEndingByItself) {
    CPeriodicTimer timer(&CountCall, &m_calls, 0, 5, true);
    ASSERT_TRUE(WaitFor([&] { return !timer.HasThread(); }));
    EXPECT_EQ(5, m_calls.count.load());
    // The pass count begins anew with each start, so this run adds 5 calls.
    timer.Start();
    ASSERT_TRUE(WaitFor([&] { return !timer.HasThread(); }));
    EXPECT_EQ(10, m_calls.count.load());
    timer.Stop();
    timer.Start();
    timer.Stop();
    // The last run is stopped at once and may have made anything from 0 to 5 calls.
    EXPECT_LE(m_calls.count.load(), 15);
}

TEST_F(PeriodicTimerTest, NullCallbackOnlyPolls) {
    CPeriodicTimer timer(nullptr, nullptr, 0, 100, true);
    ASSERT_TRUE(WaitFor([&] { return !timer.HasThread(); }));
    EXPECT_EQ(99, m_clock.Sleeps());
}

TEST_F(PeriodicTimerTest, CallbackMayStopItsOwnTimer) {
    CPeriodicTimer timer(&CountCall, &m_calls, 0, 0, false);
    m_calls.also = [&] {
        // Stop runs on the timer's own thread here, so waiting for that thread to end would never
        // finish.
        if (m_calls.count.load() == 3) timer.Stop();
    };
    timer.Start();
    ASSERT_TRUE(WaitFor([&] { return !timer.HasThread(); }));
    EXPECT_EQ(3, m_calls.count.load());
}

TEST_F(PeriodicTimerTest, DestructorStopsTheThread) {
    {
        CPeriodicTimer timer(&CountCall, &m_calls, 0, 0, true);
        ASSERT_TRUE(WaitFor([&] { return m_calls.count.load() >= 10; }));
    }
    const int calls = m_calls.count.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(calls, m_calls.count.load());
}

// A plain TEST without the fixture, so the stepping clock is not installed.
TEST(PeriodicTimerRealClockTest, FiresOnTheSystemClock) {
    Calls calls;
    CPeriodicTimer timer(&CountCall, &calls, 2, 0, true);
    EXPECT_TRUE(WaitFor([&] { return calls.count.load() >= 3; }));
    timer.Stop();
    EXPECT_FALSE(timer.HasThread());
}

}  // namespace
