#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JSR, version N; the bank is reached over HTTP.
class CJsrBank : public CBaseBank {
public:
    explicit CJsrBank(int connectType);
};

}  // namespace Norvabank
