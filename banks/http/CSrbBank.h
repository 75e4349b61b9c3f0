#pragma once

#include <string>

#include "banks/http/common/SessionMessageFamily.h"

namespace Norvabank {

// Adapter for bank code SRB, version N: every request carries the bank type's session id in
// request/head/session_id; an idle session (OUTTIM minutes, at most 30) logs in again first.
// The back end builds and judges the login and logout messages; they come back here as
// LOGIN and LOGOUT exchanges.
class CSrbBank : public SessionMessageFamily {
public:
    explicit CSrbBank(int connectType);

    int Logout(char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    // Keeps the answer's session id (when it has one) and hands the answer out unchanged.
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    bool BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf,
                             int errLen) override;
};

}  // namespace Norvabank
