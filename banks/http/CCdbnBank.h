#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CDB, version N; the bank is reached over HTTP.
class CCdbnBank : public CBaseBank {
public:
    explicit CCdbnBank(int connectType);
};
