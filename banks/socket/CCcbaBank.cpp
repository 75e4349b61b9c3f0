/*
 * Sends requests through the base pipeline with a file-mode receive strategy and spaces out logins
 * on one instance. Login compares the clock with the last successful login, waits if needed, then
 * goes through the host.
 */
#include "banks/socket/CCcbaBank.h"

#include <memory>
#include <string>

#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketFileModRev.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {
std::int64_t NowSeconds() { return platform::Clock::Default().NowMillis() / 1000; }
}  // namespace

CCcbaBank::CCcbaBank(int connectType) : CBaseBank(connectType) {
    SetSocketContext(*this, [] {
        FileModRevParam param;
        param.key = "TIMOUT";
        param.maxEmptyReads = 5;
        return std::make_unique<CSocketFileModRev>(param);
    });
}

CCcbaBank::CCcbaBank() = default;

int CCcbaBank::Login(const char* loginText, char* errBuf, int errLen) {
    const std::string setting = ThreadContextMap::ParametersOrEmpty().Get("LGNSLP");
    const std::int64_t wait = setting.empty() ? 5 : StrToInt(setting);
    const std::int64_t now = NowSeconds();
    {
        // The whole interval, under the lock: a second login on this instance queues behind it.
        std::lock_guard<std::mutex> lock(m_loginLock);
        // Sleeps the full interval, not the rest of it: with a wait of 5 and a last login 3
        // seconds ago it still sleeps 5.
        if (m_loggedIn && now - m_lastLoginSeconds < wait) platform::Clock::Default().SleepMillis(wait * 1000);
    }
    int kind = 1;
    const int result = LoginViaHost(loginText, &kind, errBuf, errLen);
    if (result == 0) {
        // The host login ran without the lock; only success moves the record.
        std::lock_guard<std::mutex> lock(m_loginLock);
        m_loggedIn = true;
        m_lastLoginSeconds = NowSeconds();
    }
    return result;
}
