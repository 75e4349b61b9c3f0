#pragma once
#include <cstdint>

namespace platform {

// Every pause, back-off, time-out and reading of the time goes through this seam, so tests
// can run 30-second resends and dated file names on a fake clock.
class Clock {
public:
    virtual ~Clock() = default;
    // Monotonic milliseconds; meaningful only as differences.
    virtual std::int64_t NowMillis() = 0;
    // Wall-clock milliseconds since 1970-01-01 00:00:00 UTC.
    virtual std::int64_t UnixMillis() = 0;
    // Blocks the calling thread; ms <= 0 returns at once.
    virtual void SleepMillis(std::int64_t ms) = 0;
    // The clock in force: the test replacement when one is set, else the system clock.
    // Thread-safe; the default instance lives for the whole process.
    static Clock& Default();
};

// nullptr restores the system clock. The clock must outlive its use.
void SetClockForTesting(Clock* clock);

}  // namespace platform
