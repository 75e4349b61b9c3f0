#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CZC, version A; the bank is reached over HTTP.
class CCzcBank : public CBaseBank {
public:
    explicit CCzcBank(int connectType);
};

}  // namespace Norvabank
