#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SXN, version A over a TCP socket: the host's whole message is enciphered
// with SM4 (ECB) under the bank type's message key and sent as Base64 behind an eight-digit
// head; the answer is deciphered the same way. Login is the back-end login check, which hands
// out that key.
class CSxnBank : public CBaseBank {
public:
    explicit CSxnBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
