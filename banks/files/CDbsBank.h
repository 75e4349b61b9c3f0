#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code DBS, version N; the bank is reached over non-blocking SFTP file exchange.
class CDbsBank : public CBaseBank {
public:
    explicit CDbsBank(int connectType);
};

}  // namespace Norvabank
