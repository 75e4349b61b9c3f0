#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code HBC, version N; the bank is reached over HTTP.
class CHbcBank : public CBaseBank {
public:
    explicit CHbcBank(int connectType);
};

}  // namespace Norvabank
