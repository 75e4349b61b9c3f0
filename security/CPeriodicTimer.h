#pragma once
#include <atomic>
#include <mutex>
#include <thread>

// Runs a callback on a thread of its own every interval milliseconds, until Stop or until the
// thread has made passLimit polling passes (0 or less: no limit). Each pass sleeps 1 ms
// through the clock seam, so the pass limit bounds the running time, not the number of calls.
// Start, Stop and the destructor are for the controlling thread; the callback may call Start
// and Stop but must not destroy the timer.
class CPeriodicTimer {
public:
    using Callback = void (*)(void* userData);

    // A null callback lets the thread poll without calling anything.
    CPeriodicTimer(Callback callback, void* userData, int interval, int passLimit, bool start);
    ~CPeriodicTimer();
    CPeriodicTimer(const CPeriodicTimer&) = delete;
    CPeriodicTimer& operator=(const CPeriodicTimer&) = delete;

    // Sets the running flag; starts a thread unless one is running.
    void Start();
    // Clears the running flag and waits for the thread to end (not when called from the
    // callback: the thread then ends after the callback returns).
    void Stop();
    // A timer thread exists and has not ended.
    bool HasThread() const { return m_threadAlive.load(); }

private:
    void Run();

    const int m_interval;
    const int m_passLimit;
    void* const m_userData;
    std::atomic<bool> m_running{false};
    const Callback m_callback;
    std::mutex m_control;  // Start and Stop of the controlling thread
    std::thread m_thread;
    std::atomic<std::thread::id> m_threadId{};
    std::atomic<bool> m_threadAlive{false};
};
