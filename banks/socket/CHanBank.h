#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code HAN, version N; the bank is reached over a TCP socket.
class CHanBank : public CBaseBank {
public:
    explicit CHanBank(int connectType);
};

}  // namespace Norvabank
