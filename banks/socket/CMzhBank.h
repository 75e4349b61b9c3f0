#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code MZH, version N; the bank is reached over a TCP socket.
class CMzhBank : public CBaseBank {
public:
    explicit CMzhBank(int connectType);
};

}  // namespace Norvabank
