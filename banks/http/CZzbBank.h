#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZZB, version N; the bank is reached over HTTP.
class CZzbBank : public CBaseBank {
public:
    explicit CZzbBank(int connectType);
};

}  // namespace Norvabank
