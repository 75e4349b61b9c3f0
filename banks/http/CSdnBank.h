#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code SDN, version A; the bank is reached over HTTP.
class CSdnBank : public CBaseBank {
public:
    explicit CSdnBank(int connectType);
};
