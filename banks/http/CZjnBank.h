#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZJN, version A; the bank is reached over HTTP.
class CZjnBank : public CBaseBank {
public:
    explicit CZjnBank(int connectType);
};

}  // namespace Norvabank
