#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BEA, version A; the bank is reached over HTTP.
class CBeaBank : public CBaseBank {
public:
    explicit CBeaBank(int connectType);
};

}  // namespace Norvabank
