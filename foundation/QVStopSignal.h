#pragma once
#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

// Process-wide named flags and a stop flag, with sleeps in short slices that end early when
// the flag they watch is set. Every member may be called from any thread; sleeps go through
// the clock seam.
class QVStopSignal {
public:
    QVStopSignal();
    QVStopSignal(const QVStopSignal&) = delete;
    QVStopSignal& operator=(const QVStopSignal&) = delete;

    // The one instance of the process, alive from load to unload.
    static QVStopSignal& Instance();

    void SetFlag(const std::string& name, bool value);
    // False for a name never set.
    bool IsFlagSet(const std::string& name) const;
    // Each named flag to value, then the stop flag to value.
    void SetFlags(std::vector<std::string> names, bool value);
    // Sleeps up to ms in 500 ms slices, returning between slices once the named flag is set.
    void WaitForFlag(const std::string& name, int ms);

    bool IsStopped() const;
    // Sleeps up to ms in 200 ms slices, returning between slices once the stop flag is set.
    void SleepUnlessStopped(int ms);

    void SetExtraFlag(bool value);
    bool GetExtraFlag() const;

private:
    mutable std::mutex m_lock;
    std::map<std::string, bool> m_flags;
    std::atomic<bool> m_stopped{false};
    std::atomic<bool> m_extra{false};
};
