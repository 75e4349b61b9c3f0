#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SCB, version B; the bank is reached over SFTP file exchange.
class CScbbBank : public CBaseBank {
public:
    explicit CScbbBank(int connectType);
};

}  // namespace Norvabank
