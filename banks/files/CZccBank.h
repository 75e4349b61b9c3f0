#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZCC, version N; the bank is reached over CSDC file exchange.
class CZccBank : public CBaseBank {
public:
    explicit CZccBank(int connectType);
};

}  // namespace Norvabank
