#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ARC, version N; the bank is reached over HTTP.
class CArcBank : public CBaseBank {
public:
    explicit CArcBank(int connectType);
};
