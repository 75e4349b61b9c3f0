#pragma once
// Shared pieces of the socket channel tests: the calling thread's parameters, a clock whose
// pauses cost nothing, and one request through the real connector to a loopback bank.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "channels/CSocketConnect.h"
#include "foundation/QVProperty.h"
#include "foundation/ThreadContext.h"
#include "peers/TcpBankSimulator.h"
#include "platform/Clock.h"

namespace sockettest {

// Real time for deadlines, so poll time-outs stay real; pauses are only added up.
class PauseCountingClock : public platform::Clock {
public:
    PauseCountingClock() { platform::SetClockForTesting(this); }
    ~PauseCountingClock() override { platform::SetClockForTesting(nullptr); }
    std::int64_t NowMillis() override { return m_system.NowMillis(); }
    std::int64_t UnixMillis() override { return m_system.UnixMillis(); }
    void SleepMillis(std::int64_t ms) override {
        if (ms > 0) m_paused += ms;
    }
    std::int64_t Paused() const { return m_paused; }

private:
    struct System : platform::Clock {
        std::int64_t NowMillis() override;
        std::int64_t UnixMillis() override;
        void SleepMillis(std::int64_t) override {}
    } m_system;
    std::int64_t m_paused = 0;
};

// The calling thread's Init parameters for the life of the object.
class ThreadParameters {
public:
    explicit ThreadParameters(const std::string& text = "") {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters = QVProperty(text);
    }
    ~ThreadParameters() { ThreadContextMap::Remove(CurrentThreadKey()); }
    void Set(const std::string& key, const std::string& value) {
        ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Set(key, value);
    }
};

struct Outcome {
    int rc = -1;
    std::string reply;
    std::string error;
};

// SetParam for 127.0.0.1:port with TIMOUT timeoutMillis (also the calling thread's TIMOUT),
// SetSendData(request), Send.
Outcome Exchange(CSocketConnect& connector, unsigned short port, const std::string& request, int timeoutMillis);

// One row of a strategy's table: the bank expects request, then plays bankSteps; the connector,
// holding rev, sends request. Checks rc, then the reply (rc 0) or that the error starts with
// result, and that the bank got exactly what it expected. Returns the outcome for more checks.
Outcome ExpectScriptedExchange(CSocketConnect& connector, peers::TcpBankSimulator& bank, std::unique_ptr<CSocketRev> rev,
                               const std::string& request, const std::vector<peers::Step>& bankSteps, int rc,
                               const std::string& result, int timeoutMillis);

}  // namespace sockettest
