#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CMC, version N; the bank is reached over HTTP.
class CCmcBank : public CBaseBank {
public:
    explicit CCmcBank(int connectType);
};
