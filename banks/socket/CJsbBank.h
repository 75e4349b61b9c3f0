#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JSB, version A; the bank is reached over a TCP socket.
class CJsbBank : public CBaseBank {
public:
    explicit CJsbBank(int connectType);
};

}  // namespace Norvabank
