#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code BSB, version N; the bank is reached over HTTP.
class CBsbBank : public CBaseBank {
public:
    explicit CBsbBank(int connectType);
};
