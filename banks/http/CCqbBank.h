#pragma once

#include <string>

#include "core/CBaseBank.h"

// CQB: GBK XML whose <body> content the INFOSEC signing front at SERVIP:SIGNPT signs; the
// content is replaced by <signature>...</signature>.
class CCqbBank : public CBaseBank {
public:
    explicit CCqbBank(int connectType);

    // The message with the front's signature in place of its body content; every failure is
    // thrown as TException.
    std::string SignBody(const std::string& message);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};
