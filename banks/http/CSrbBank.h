#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SRB, version N: every request carries the bank type's session id in
// request/head/session_id; an idle session (OUTTIM minutes, at most 30) logs in again first.
// The back end builds and judges the login and logout messages; they come back here as
// LOGIN and LOGOUT exchanges.
class CSrbBank : public CBaseBank {
public:
    explicit CSrbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Logout(char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    // Keeps the answer's session id (when it has one) and hands the answer out unchanged.
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    int SendRequest(const std::string& sessionId, const std::string& message, std::string& reply, char* errBuf,
                    int errLen);
    bool BuildSessionRequest(const std::string& sessionId, const std::string& message, char* errBuf, int errLen);
    bool IsSessionExpired();
    bool LoginTraffic() const;
    // The message or, on a login leg, only its size.
    std::string Shown(const std::string& text) const;
};

}  // namespace Norvabank
