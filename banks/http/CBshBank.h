#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code BSH, version N; the bank is reached over HTTP.
class CBshBank : public CBaseBank {
public:
    explicit CBshBank(int connectType);
};
