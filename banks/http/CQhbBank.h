#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code QHB, version N; the bank is reached over HTTP.
class CQhbBank : public CBaseBank {
public:
    explicit CQhbBank(int connectType);
};

}  // namespace Norvabank
