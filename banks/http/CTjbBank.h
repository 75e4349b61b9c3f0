#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

// Bank code TJB, version N: a fixed signature flag before the password; the message goes
// with its block; the login is the SAVE login, then the front-end check.
class CTjbBank : public UrlPasswordFamily {
public:
    explicit CTjbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
};
