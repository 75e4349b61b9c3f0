#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code QLB, version A; the bank is reached over HTTP.
class CQlbBank : public CBaseBank {
public:
    explicit CQlbBank(int connectType);
};

}  // namespace Norvabank
