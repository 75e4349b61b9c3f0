#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JXB, version A; the bank is reached over HTTP.
class CJxbBank : public CBaseBank {
public:
    explicit CJxbBank(int connectType);
};

}  // namespace Norvabank
