#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CZB, version A; the bank is reached over a TCP socket.
class CCzbBank : public CBaseBank {
public:
    explicit CCzbBank(int connectType);
};

}  // namespace Norvabank
