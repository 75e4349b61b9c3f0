#pragma once

#include <string>

#include "banks/http/common/SessionMessageFamily.h"

namespace Norvabank {

// Adapter for bank code GZB, version A: one session per bank type shared by every thread, each
// request "session|head|#" + GZCBEBankData signed through the socket signing server.
class CGzbBank : public SessionMessageFamily {
public:
    explicit CGzbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf,
                             int errLen) override;

private:
    int SendRequest(const std::string& head, const std::string& msg, char** out, char* errBuf, int errLen);
    // A LOGIN opens the shared session; any other request goes in it, logged in again first when
    // it has expired or the bank asked for it.
    int ExchangeInSession(const std::string& trsCode, const std::string& msg, std::string& reply, char* errBuf,
                          int errLen);
    void CheckSessionOutMessage(const std::string& reply);

    int m_relogin = 0;
};

}  // namespace Norvabank
