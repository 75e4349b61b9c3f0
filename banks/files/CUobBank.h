#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code UOB, version N; the bank is reached over SFTP file exchange.
class CUobBank : public CBaseBank {
public:
    explicit CUobBank(int connectType);
};

}  // namespace Norvabank
