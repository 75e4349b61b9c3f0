#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code FHB, version N; the bank is reached over HTTP.
class CFhbBank : public CBaseBank {
public:
    explicit CFhbBank(int connectType);
};
