#pragma once
#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// A manual-reset event: once set it releases every waiter, now and later, until Reset.
// All members are thread-safe.
class ManualResetEvent {
public:
    explicit ManualResetEvent(bool initiallySet = false) : m_set(initiallySet) {}
    void Set();
    void Reset();
    bool IsSet() const;
    // True when the event was set within ms milliseconds (ms < 0 waits for ever).
    bool Wait(std::int64_t ms);

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_cond;
    bool m_set;
};

}  // namespace platform
