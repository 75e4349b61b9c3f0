#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code XMB, version A; the bank is reached over a TCP socket.
class CXmbaBank : public CBaseBank {
public:
    explicit CXmbaBank(int connectType);
};

}  // namespace Norvabank
