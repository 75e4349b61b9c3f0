#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code NBC, version N; the bank is reached over HTTP.
class CNbcBank : public CBaseBank {
public:
    explicit CNbcBank(int connectType);
};

}  // namespace Norvabank
