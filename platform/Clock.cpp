/*
 * Supplies the clock in force: an atomic pointer selects a replacement, and without one Default
 * hands out a single system clock built on first use.
 */
#include "platform/Clock.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace platform {
namespace {

class SystemClock : public Clock {
public:
    std::int64_t NowMillis() override {
        using namespace std::chrono;
        // steady_clock does not jump when the system time is set, so differences stay usable.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
    std::int64_t UnixMillis() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
    void SleepMillis(std::int64_t ms) override {
        if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
};

std::atomic<Clock*> g_testClock{nullptr};

}  // namespace

Clock& Clock::Default() {
    // Acquire pairs with the release store in SetClockForTesting, so a thread that sees the
    // pointer sees the constructed clock.
    if (Clock* c = g_testClock.load(std::memory_order_acquire)) return *c;
    static SystemClock* system = new SystemClock;  // never deleted: used during teardown
    return *system;
}

void SetClockForTesting(Clock* clock) { g_testClock.store(clock, std::memory_order_release); }

}  // namespace platform
