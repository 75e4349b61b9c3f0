#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code TLB, version N; the bank is reached over HTTP.
class CTlbBank : public CBaseBank {
public:
    explicit CTlbBank(int connectType);
};
