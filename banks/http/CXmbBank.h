#pragma once

#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code XMB, version N: fields separated by "|" and ended by "|#". A leading
// "sessionId" of the host's message becomes the bank type's session id, and the data behind
// "|sign=true|#" is replaced by the signing server's signature. The session counts as gone
// after OUTTIM idle seconds (600 by default) or when the bank answers that it timed out.
class CXmbBank : public CBaseBank {
public:
    explicit CXmbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Logout(char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // 0 with the framed text; 1 when the signing failed (errBuf says why).
    static int FrameMessage(const std::string& message, const std::string& sessionId, std::string& framed,
                            char* errBuf, int errLen);

private:
    bool IsSessionExpired();
};
