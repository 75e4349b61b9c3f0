#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JHB, version N over a TCP socket: only the cipher text that the host's
// back end prepared (CIPHEDAT of the control block) goes to the bank, and the answer up to
// "</root>" comes back unchanged. Login is the back-end login check.
class CJhbBank : public CBaseBank {
public:
    explicit CJhbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
