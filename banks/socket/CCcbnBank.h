#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CCB, version N; the bank is reached over a TCP socket.
class CCcbnBank : public CBaseBank {
public:
    explicit CCcbnBank(int connectType);
};

}  // namespace Norvabank
