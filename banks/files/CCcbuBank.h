#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version U; the bank is reached over the NVCP client.
class CCcbuBank : public CBaseBank {
public:
    explicit CCcbuBank(int connectType);
};
