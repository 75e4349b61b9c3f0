#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code POC, version N; the bank is reached over HTTP.
class CPocBank : public CBaseBank {
public:
    explicit CPocBank(int connectType);
};
