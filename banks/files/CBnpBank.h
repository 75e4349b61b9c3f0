#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BNP, version N; the bank is reached over SFTP file exchange.
class CBnpBank : public CBaseBank {
public:
    explicit CBnpBank(int connectType);
};

}  // namespace Norvabank
