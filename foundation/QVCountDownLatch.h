#pragma once
#include <mutex>

#include "platform/Event.h"

// Lets threads wait until a count has been counted down to zero. Thread-safe.
class QVCountDownLatch {
public:
    // What Await answers when the time ran out (the value the platform's wait used).
    static constexpr int kWaitTimeout = 258;

    explicit QVCountDownLatch(int count);
    virtual ~QVCountDownLatch();
    QVCountDownLatch(const QVCountDownLatch&) = delete;
    QVCountDownLatch& operator=(const QVCountDownLatch&) = delete;

    // Counts down once; at zero or below the latch opens for good.
    void CountDown();
    int GetCount() const;
    // 0 once the latch is open (at once when it already is), kWaitTimeout when milliseconds
    // passed first; a negative time waits for ever.
    int Await(int milliseconds);

private:
    mutable std::mutex m_mutex;
    int m_count;
    platform::ManualResetEvent m_open;
};
