#pragma once
#include <mutex>

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version U; the bank is reached over the NVCP client plug-in,
// which gets each request with the transaction code of its BkTxCode. Logins are spaced at
// least LGNSLP seconds apart.
class CCcbuBank : public CBaseBank {
public:
    explicit CCcbuBank(int connectType);

    int Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
             int errLen) override;
    int Login(const char* loginText, char* errBuf, int errLen) override;
    // Unloads the plug-in; the thread's parameters stay.
    void Release() override;

protected:
    void CheckInitParam(const QVProperty& params) override;
    // TXCODE of the copy := Request/Head/BkTxCode of an XML request; the thread's own
    // parameters never change, so a request that is not XML takes the init text's TXCODE.
    QVProperty PreRequestParmHandle() override;

private:
    int m_lastLoginTime = -1;  // seconds of the last successful login
    std::recursive_mutex m_loginLock;
};
