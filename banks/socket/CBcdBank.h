#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BCD, version U; the bank is reached over a TCP socket.
class CBcdBank : public CBaseBank {
public:
    explicit CBcdBank(int connectType);
};

}  // namespace Norvabank
