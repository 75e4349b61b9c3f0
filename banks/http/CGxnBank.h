#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code GXN, version A; the bank is reached over HTTP.
class CGxnBank : public CBaseBank {
public:
    explicit CGxnBank(int connectType);
};

}  // namespace Norvabank
