#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code JNB, version N; the bank is reached over HTTP.
class CJnbBank : public CBaseBank {
public:
    explicit CJnbBank(int connectType);
};

}  // namespace Norvabank
