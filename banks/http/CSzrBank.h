#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SZR, version N; the bank is reached over HTTP.
class CSzrBank : public CBaseBank {
public:
    explicit CSzrBank(int connectType);
};

}  // namespace Norvabank
