#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZCS, version N; the bank is reached over CSDC file exchange.
class CZcsBank : public CBaseBank {
public:
    explicit CZcsBank(int connectType);
};

}  // namespace Norvabank
