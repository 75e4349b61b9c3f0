#pragma once

#include <cstdint>
#include <mutex>

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version A over a TCP socket with the bank's file-mode packets:
// the host text goes unchanged, the answer is the first body and any file bodies. Logins run
// through the host's back end, at least LGNSLP seconds (default 5) apart on one instance.
class CCcbaBank : public CBaseBank {
public:
    explicit CCcbaBank(int connectType);
    // No connector, no login record and no receive strategy; the factory does not use it.
    CCcbaBank();
    int Login(const char* loginText, char* errBuf, int errLen) override;

private:
    std::mutex m_loginLock;
    bool m_loggedIn = false;           // no successful login yet: the first never waits
    std::int64_t m_lastLoginSeconds = 0;
};
