#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ZGC, version N; the bank is reached over HTTP.
class CZgcBank : public CBaseBank {
public:
    explicit CZgcBank(int connectType);
};
