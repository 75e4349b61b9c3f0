#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ALP, version U; the bank is reached over HTTP.
class CAlpuBank : public CBaseBank {
public:
    explicit CAlpuBank(int connectType);
};
