#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code DLB, version A; the bank is reached over a TCP socket.
class CDlbBank : public CBaseBank {
public:
    explicit CDlbBank(int connectType);
};

}  // namespace Norvabank
