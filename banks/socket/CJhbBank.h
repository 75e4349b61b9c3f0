#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JHB, version N; the bank is reached over a TCP socket.
class CJhbBank : public CBaseBank {
public:
    explicit CJhbBank(int connectType);
};

}  // namespace Norvabank
