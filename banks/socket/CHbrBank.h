#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code HBR, version N; the bank is reached over a TCP socket.
class CHbrBank : public CBaseBank {
public:
    explicit CHbrBank(int connectType);
};

}  // namespace Norvabank
