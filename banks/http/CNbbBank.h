#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code NBB, version A; the bank is reached over HTTP.
class CNbbBank : public CBaseBank {
public:
    explicit CNbbBank(int connectType);
};

}  // namespace Norvabank
