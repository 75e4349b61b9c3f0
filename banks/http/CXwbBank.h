#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code XWB, version N; the bank is reached over HTTP.
class CXwbBank : public CBaseBank {
public:
    explicit CXwbBank(int connectType);
};

}  // namespace Norvabank
