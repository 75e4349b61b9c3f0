#pragma once

#include <mutex>
#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BOC, version A: the host's bocb2e messages pass unchanged; the adapter
// keeps its own b2e0001 logon, renewed after OUTTIM idle minutes or a B107/1033 answer.
class CBocBank : public CBaseBank {
public:
    explicit CBocBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Logout(char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    void NeedSleep(const std::string& message, char* errBuf, int errLen) override;

private:
    int SendToFront(const std::string& message, std::string& answer, char* errBuf, int errLen);
    int LoginToBank(const char* loginText, int loginKind, char* errBuf, int errLen);
    int BuildLoginMessage(const char* loginText, std::string& message, char* errBuf, int errLen);
    int CheckLoginReply(const std::string& answer, char* errBuf, int errLen);
    bool IsSessionExpired();
    void CheckReloginCode(const std::string& answer);
    bool IsReceiptRequest(const std::string& message) const;
    int HandleReceiptRequest(const std::string& message, char** out);

    int m_lastExchange = -1;
    std::mutex m_lock;  // the last exchange time; held through the LGNSLP sleep
    bool m_relogin = false;
};

// b2e0001 for the login text's CORPID, LGNNAM, LGNPWD and TERMID (values XML-escaped) at the
// local time stamp YYYYMMDDhhmmss.
std::string BuildBocLoginMessage(const QVProperty& login, const std::string& stamp);
// The login answer's rspcod with line breaks and blanks around it removed.
std::string BocResponseCode(const std::string& answer);

}  // namespace Norvabank
