#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code CGX, version N, over HTTP: its requests run the base pipeline; its login is the SAVE login and the front-end check.
class CCgxBank : public CBaseBank {
public:
    explicit CCgxBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
