#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JYR, version N; the bank is reached over HTTP.
class CJyrBank : public CBaseBank {
public:
    explicit CJyrBank(int connectType);
};

}  // namespace Norvabank
