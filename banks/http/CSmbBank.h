#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SMB, version N; the bank is reached over HTTP.
class CSmbBank : public CBaseBank {
public:
    explicit CSmbBank(int connectType);
};

}  // namespace Norvabank
