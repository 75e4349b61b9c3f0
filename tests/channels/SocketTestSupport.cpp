/*
 * Runs one request through a real connector against the loopback bank and checks the outcome.
 * ExpectScriptedExchange gives the bank its script and the connector its strategy first, because
 * both must be in place when Exchange sends. Exchange sets the parameters, then the data, then
 * sends. It leaves TIMOUT in the calling thread's parameters, where a later exchange on that
 * thread overwrites it.
 */
#include "SocketTestSupport.h"

#include <chrono>

#include <gmock/gmock.h>
#include <gtest/gtest.h>


namespace sockettest {

std::int64_t PauseCountingClock::System::NowMillis() {
    using namespace std::chrono;
    // The steady clock does not jump when the system time is set, so differences between two
    // readings stay usable for deadlines.
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t PauseCountingClock::System::UnixMillis() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

Outcome Exchange(CSocketConnect& connector, unsigned short port, const std::string& request, int timeoutMillis) {
    Outcome out;
    char err[512] = {};
    QVProperty params;
    params.Set("SERVIP", "127.0.0.1");
    params.Set("SENDPT", std::to_string(port));
    params.Set("TIMOUT", std::to_string(timeoutMillis));
    // The pipeline hands the connector a copy of the thread's parameters; strategies read them.
    ThreadContextMap::FindOrCreate(CurrentThreadKey())->parameters.Set("TIMOUT", std::to_string(timeoutMillis));
    if (!connector.SetParam(params, err, sizeof err)) {
        // Send is not reached, so rc keeps its initial -1 and the reply stays empty.
        out.error = err;
        return out;
    }
    connector.SetSendData(request);
    out.rc = connector.Send(out.reply, err, sizeof err);
    out.error = err;
    return out;
}

Outcome ExpectScriptedExchange(CSocketConnect& connector, peers::TcpBankSimulator& bank, std::unique_ptr<CSocketRev> rev,
                               const std::string& request, const std::vector<peers::Step>& bankSteps, int rc,
                               const std::string& result, int timeoutMillis) {
    // The request is always the first step, so bankSteps holds only what follows it.
    std::vector<peers::Step> steps{peers::Expect(request)};
    steps.insert(steps.end(), bankSteps.begin(), bankSteps.end());
    bank.Script(steps);
    connector.SetSocketRev(std::move(rev));
    const Outcome out = Exchange(connector, bank.Port(), request, timeoutMillis);
    EXPECT_EQ(rc, out.rc) << out.error;
    if (rc == 0) {
        EXPECT_EQ(result, out.reply);
    } else {
        EXPECT_THAT(out.error, testing::StartsWith(result));
    }
    EXPECT_EQ("", bank.Mismatch());
    return out;
}

}  // namespace sockettest
