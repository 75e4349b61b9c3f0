#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code FJN, version N; the bank is reached over HTTP.
class CFjnBank : public CBaseBank {
public:
    explicit CFjnBank(int connectType);
};

}  // namespace Norvabank
