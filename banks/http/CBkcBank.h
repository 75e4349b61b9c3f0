#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code BKC, version N; the bank is reached over HTTP.
class CBkcBank : public CBaseBank {
public:
    explicit CBkcBank(int connectType);
};

}  // namespace Norvabank
