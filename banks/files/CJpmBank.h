#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JPM, version N; the bank is reached over SFTP file exchange.
class CJpmBank : public CBaseBank {
public:
    explicit CJpmBank(int connectType);
};

}  // namespace Norvabank
