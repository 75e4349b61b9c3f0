#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CZB, version U; the bank is reached over HTTP.
class CCzbuBank : public CBaseBank {
public:
    explicit CCzbuBank(int connectType);
};

}  // namespace Norvabank
