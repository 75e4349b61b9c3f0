#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code GDR, version N; the bank is reached over HTTP.
class CGdrBank : public CBaseBank {
public:
    explicit CGdrBank(int connectType);
};

}  // namespace Norvabank
