#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CDR, version N; the bank is reached over HTTP.
class CCdrBank : public CBaseBank {
public:
    explicit CCdrBank(int connectType);
};

}  // namespace Norvabank
