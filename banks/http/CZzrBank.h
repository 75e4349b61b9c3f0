#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code ZZR, version N; the bank is reached over HTTP.
class CZzrBank : public CBaseBank {
public:
    explicit CZzrBank(int connectType);
};

}  // namespace Norvabank
