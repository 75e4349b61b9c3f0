#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ALP, version N; the bank is reached over HTTP.
class CAlpBank : public CBaseBank {
public:
    explicit CAlpBank(int connectType);
};
