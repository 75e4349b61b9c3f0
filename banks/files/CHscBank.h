#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code HSC, version A; the bank is reached over SFTP file exchange.
class CHscBank : public CBaseBank {
public:
    explicit CHscBank(int connectType);
};

}  // namespace Norvabank
