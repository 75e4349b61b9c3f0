#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code PSB, version A; the bank is reached over HTTP.
class CPsbaBank : public CBaseBank {
public:
    explicit CPsbaBank(int connectType);
};
