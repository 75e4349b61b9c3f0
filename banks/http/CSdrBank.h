#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code SDR, version A; the bank is reached over HTTP.
class CSdrBank : public CBaseBank {
public:
    explicit CSdrBank(int connectType);
};
