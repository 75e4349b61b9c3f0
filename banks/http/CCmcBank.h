#pragma once

#include "core/CBaseBank.h"

// Bank code CMC, version N, over HTTP: the base pipeline without the URLPARAM rule; the SAVE
// login and the front-end check.
class CCmcBank : public CBaseBank {
public:
    explicit CCmcBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
};
