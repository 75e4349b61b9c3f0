#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BOC, version A; the bank is reached over HTTP.
class CBocBank : public CBaseBank {
public:
    explicit CBocBank(int connectType);
};

}  // namespace Norvabank
