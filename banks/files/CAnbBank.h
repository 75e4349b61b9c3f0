#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ANB, version N; the bank is reached over SFTP file exchange.
class CAnbBank : public CBaseBank {
public:
    explicit CAnbBank(int connectType);
};

}  // namespace Norvabank
