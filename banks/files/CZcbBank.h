#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZCB, version N; the bank is reached over CSDC file exchange.
class CZcbBank : public CBaseBank {
public:
    explicit CZcbBank(int connectType);
};

}  // namespace Norvabank
