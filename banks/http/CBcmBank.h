#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code BCM, version N; the bank is reached over HTTP.
class CBcmBank : public CBaseBank {
public:
    explicit CBcmBank(int connectType);
};
