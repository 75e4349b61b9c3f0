#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ICB, version N; the bank is reached over HTTP.
class CIcbBank : public CBaseBank {
public:
    explicit CIcbBank(int connectType);
};
