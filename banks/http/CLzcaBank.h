#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code LZC, version A; the bank is reached over HTTP.
class CLzcaBank : public CBaseBank {
public:
    explicit CLzcaBank(int connectType);
};
