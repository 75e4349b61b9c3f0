#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CUP, version N; the bank is reached over HTTP.
class CCupBank : public CBaseBank {
public:
    explicit CCupBank(int connectType);
};
