/*
 * Counts down under a mutex and sets an event at zero or below; Await waits on the event alone, so
 * it does not hold up CountDown.
 */
#include "foundation/QVCountDownLatch.h"

QVCountDownLatch::QVCountDownLatch(int count) : m_count(count), m_open(count <= 0) {}

QVCountDownLatch::~QVCountDownLatch() = default;

void QVCountDownLatch::CountDown() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (--m_count <= 0) m_open.Set();
}

int QVCountDownLatch::GetCount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_count;
}

int QVCountDownLatch::Await(int milliseconds) {
    if (m_open.IsSet()) return 0;
    return m_open.Wait(milliseconds < 0 ? -1 : milliseconds) ? 0 : kWaitTimeout;
}
