#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code TLC, version A; the bank is reached over HTTP.
class CTlcBank : public CBaseBank {
public:
    explicit CTlcBank(int connectType);
};
