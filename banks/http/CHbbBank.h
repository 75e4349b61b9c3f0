#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code HBB, version A; the bank is reached over HTTP.
class CHbbBank : public CBaseBank {
public:
    explicit CHbbBank(int connectType);
};

}  // namespace Norvabank
