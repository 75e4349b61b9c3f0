#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code GDB, version N over a TCP socket: the host's text goes out unchanged and
// the body behind the bank's eight-digit head comes back unchanged. Login sends the login to the
// back end (BNKBAK "SAVE") and then tests the connection to the bank.
class CGdbBank : public CBaseBank {
public:
    explicit CGdbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};
