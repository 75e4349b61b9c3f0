#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SXN, version A; the bank is reached over a TCP socket.
class CSxnBank : public CBaseBank {
public:
    explicit CSxnBank(int connectType);
};

}  // namespace Norvabank
