#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code BKC, version N, over HTTP: its requests run the base pipeline; its login is the SAVE login with EYTPWD when given.
class CBkcBank : public CBaseBank {
public:
    explicit CBkcBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
