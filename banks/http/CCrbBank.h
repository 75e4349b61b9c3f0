#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CRB, version N; the bank is reached over HTTP.
class CCrbBank : public CBaseBank {
public:
    explicit CCrbBank(int connectType);
};

}  // namespace Norvabank
