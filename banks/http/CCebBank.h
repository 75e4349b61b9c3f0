#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CEB, version N; the bank is reached over HTTP.
class CCebBank : public CBaseBank {
public:
    explicit CCebBank(int connectType);
};
