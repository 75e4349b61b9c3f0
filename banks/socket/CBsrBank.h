#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BSR, version A; the bank is reached over a TCP socket.
class CBsrBank : public CBaseBank {
public:
    explicit CBsrBank(int connectType);
};

}  // namespace Norvabank
