#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CRC, version N; the bank is reached over HTTP.
class CCrcBank : public CBaseBank {
public:
    explicit CCrcBank(int connectType);
};

}  // namespace Norvabank
