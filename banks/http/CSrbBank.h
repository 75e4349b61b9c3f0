#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SRB, version N; the bank is reached over HTTP.
class CSrbBank : public CBaseBank {
public:
    explicit CSrbBank(int connectType);
};

}  // namespace Norvabank
