#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CIB, version N; the bank is reached over HTTP.
class CCibBank : public CBaseBank {
public:
    explicit CCibBank(int connectType);
};

}  // namespace Norvabank
