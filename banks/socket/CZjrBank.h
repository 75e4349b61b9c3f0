#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZJR, version N; the bank is reached over a TCP socket.
class CZjrBank : public CBaseBank {
public:
    explicit CZjrBank(int connectType);
};

}  // namespace Norvabank
