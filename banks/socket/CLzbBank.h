#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code LZB, version A; the bank is reached over a TCP socket.
class CLzbBank : public CBaseBank {
public:
    explicit CLzbBank(int connectType);
};

}  // namespace Norvabank
