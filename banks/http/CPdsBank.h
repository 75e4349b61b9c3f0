#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code PDS, version N; the bank is reached over HTTP.
class CPdsBank : public CBaseBank {
public:
    explicit CPdsBank(int connectType);
};

}  // namespace Norvabank
