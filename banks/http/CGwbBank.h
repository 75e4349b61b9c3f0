#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code GWB, version N; the bank is reached over HTTP.
class CGwbBank : public CBaseBank {
public:
    explicit CGwbBank(int connectType);
};
