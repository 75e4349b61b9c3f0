#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CQB, version N; the bank is reached over HTTP.
class CCqbBank : public CBaseBank {
public:
    explicit CCqbBank(int connectType);
};
