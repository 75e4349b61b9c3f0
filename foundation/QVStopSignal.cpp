/*
 * Keeps named flags in a map under one mutex, with two independent atomics beside it, and lets
 * threads sleep in slices that end early on a flag. Both waits pass SleepInSlices a check that
 * holds no lock during the sleep, so setters can get in while a waiter sleeps.
 */
#include "foundation/QVStopSignal.h"

#include <cstdint>
#include <functional>

#include "platform/Clock.h"

namespace {

constexpr int kFlagSliceMs = 500;
constexpr int kStopSliceMs = 200;

// Sleeps ms in whole slices and then the remainder, checking done before each one.
void SleepInSlices(int ms, int slice, const std::function<bool()>& done) {
    int left = ms;
    // 1200 ms in 500 ms slices sleeps 500, 500 and 200. A flag raised during a step is noticed
    // only when that step ends.
    while (left > 0 && !done()) {
        const int step = left < slice ? left : slice;
        platform::Clock::Default().SleepMillis(step);
        left -= step;
    }
}

}  // namespace

QVStopSignal::QVStopSignal() = default;

QVStopSignal& QVStopSignal::Instance() {
    static QVStopSignal instance;
    return instance;
}

void QVStopSignal::SetFlag(const std::string& name, bool value) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_flags[name] = value;
}

bool QVStopSignal::IsFlagSet(const std::string& name) const {
    std::lock_guard<std::mutex> guard(m_lock);
    auto it = m_flags.find(name);
    return it != m_flags.end() && it->second;
}

void QVStopSignal::SetFlags(std::vector<std::string> names, bool value) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        for (const std::string& name : names) m_flags[name] = value;
    }
    // Stored after the map is written, so a thread that sees this change also finds the named
    // flags updated.
    m_stopped.store(value);
}

void QVStopSignal::WaitForFlag(const std::string& name, int ms) {
    SleepInSlices(ms, kFlagSliceMs, [&] { return IsFlagSet(name); });
}

bool QVStopSignal::IsStopped() const { return m_stopped.load(); }

void QVStopSignal::SleepUnlessStopped(int ms) {
    SleepInSlices(ms, kStopSliceMs, [this] { return IsStopped(); });
}

void QVStopSignal::SetExtraFlag(bool value) { m_extra.store(value); }

bool QVStopSignal::GetExtraFlag() const { return m_extra.load(); }
