#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CGX, version N; the bank is reached over HTTP.
class CCgxBank : public CBaseBank {
public:
    explicit CCgxBank(int connectType);
};

}  // namespace Norvabank
