#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank codes LSC and SDA, version N; the bank is reached over HTTP.
class CLscBank : public CBaseBank {
public:
    explicit CLscBank(int connectType);
};

}  // namespace Norvabank
