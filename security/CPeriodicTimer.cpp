#include "security/CPeriodicTimer.h"

#include <cstdint>
#include <system_error>

#include "platform/Clock.h"

CPeriodicTimer::CPeriodicTimer(Callback callback, void* userData, int interval, int passLimit, bool start)
    : m_interval(interval), m_passLimit(passLimit), m_userData(userData), m_callback(callback) {
    if (start) Start();
}

CPeriodicTimer::~CPeriodicTimer() { Stop(); }

void CPeriodicTimer::Start() {
    if (std::this_thread::get_id() == m_threadId.load()) {
        m_running = true;  // from the callback: its own thread goes on
        return;
    }
    std::lock_guard<std::mutex> lock(m_control);
    m_running = true;
    if (m_thread.joinable()) {
        if (m_threadAlive) return;
        m_thread.join();  // it ended by itself; release it before the next one
        m_threadId = std::thread::id();
    }
    m_threadAlive = true;
    try {
        m_thread = std::thread(&CPeriodicTimer::Run, this);
    } catch (const std::system_error&) {
        m_threadAlive = false;
        m_running = false;
    }
}

void CPeriodicTimer::Stop() {
    m_running = false;
    // Joining itself would never return.
    if (std::this_thread::get_id() == m_threadId.load()) return;
    std::lock_guard<std::mutex> lock(m_control);
    if (m_thread.joinable()) m_thread.join();
    m_threadId = std::thread::id();
}

void CPeriodicTimer::Run() {
    m_threadId = std::this_thread::get_id();  // before any callback can call Stop
    // Unsigned, as the tick count of the host: a negative interval never comes round.
    const std::uint64_t interval = static_cast<std::uint32_t>(m_interval);
    std::int64_t last = platform::Clock::Default().NowMillis();
    int passes = 0;
    while (m_running.load()) {
        const std::int64_t now = platform::Clock::Default().NowMillis();
        if (static_cast<std::uint64_t>(now - last) >= interval) {
            if (m_callback) m_callback(m_userData);
            last = platform::Clock::Default().NowMillis();
        }
        ++passes;
        if (m_passLimit > 0 && passes >= m_passLimit) break;
        platform::Clock::Default().SleepMillis(1);
    }
    m_threadAlive = false;
}
