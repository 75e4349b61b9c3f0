#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code UFJ, version N; the bank is reached over HTTP.
class CUfjBank : public CBaseBank {
public:
    explicit CUfjBank(int connectType);
};

}  // namespace Norvabank
