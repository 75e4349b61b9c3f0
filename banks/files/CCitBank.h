#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CIT, version N; the bank is reached over SFTP file exchange.
class CCitBank : public CBaseBank {
public:
    explicit CCitBank(int connectType);
};

}  // namespace Norvabank
