#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code GZB, version A: one session per bank type shared by every thread, each
// request "session|head|#" + GZCBEBankData signed through the socket signing server.
class CGzbBank : public CBaseBank {
public:
    explicit CGzbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

private:
    int SendToBank(const std::string& sessionId, const std::string& message, std::string& reply, char* errBuf,
                   int errLen);
    bool BuildMessage(const std::string& sessionId, const std::string& message, char* errBuf, int errLen);
    bool IsSessionExpired();
    void CheckSessionOutMessage(const std::string& reply);
    bool LoginTraffic() const;

    int m_relogin = 0;
};

}  // namespace Norvabank
