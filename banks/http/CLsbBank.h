#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code LSB, version N; the bank is reached over HTTP.
class CLsbBank : public CBaseBank {
public:
    explicit CLsbBank(int connectType);
};

}  // namespace Norvabank
