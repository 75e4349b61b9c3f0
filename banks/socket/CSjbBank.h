#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SJB, version A; the bank is reached over a TCP socket.
class CSjbBank : public CBaseBank {
public:
    explicit CSjbBank(int connectType);
};

}  // namespace Norvabank
