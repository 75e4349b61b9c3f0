#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CMC, version A; the bank is reached over HTTP.
class CCMCABank : public CBaseBank {
public:
    explicit CCMCABank(int connectType);
};

}  // namespace Norvabank
