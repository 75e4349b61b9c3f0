#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code XIB, version A; the bank is reached over HTTP.
class CXibBank : public CBaseBank {
public:
    explicit CXibBank(int connectType);
};

}  // namespace Norvabank
