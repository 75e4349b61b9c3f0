#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code QDB, version N; the bank is reached over HTTP.
class CQdbBank : public CBaseBank {
public:
    explicit CQdbBank(int connectType);
};

}  // namespace Norvabank
