#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code LZC, version N; the bank is reached over HTTP.
class CLzcBank : public CBaseBank {
public:
    explicit CLzcBank(int connectType);
};

}  // namespace Norvabank
