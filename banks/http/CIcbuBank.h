#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ICB, version U; the bank is reached over HTTP.
class CIcbuBank : public CBaseBank {
public:
    explicit CIcbuBank(int connectType);
};
