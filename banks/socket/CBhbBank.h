#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BHB, version A; the bank is reached over a TCP socket.
class CBhbBank : public CBaseBank {
public:
    explicit CBhbBank(int connectType);
};

}  // namespace Norvabank
