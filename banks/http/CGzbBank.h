#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code GZB, version A; the bank is reached over HTTP.
class CGzbBank : public CBaseBank {
public:
    explicit CGzbBank(int connectType);
};

}  // namespace Norvabank
