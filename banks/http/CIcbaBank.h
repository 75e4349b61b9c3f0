#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ICB, version A; the bank is reached over HTTP.
class CIcbaBank : public CBaseBank {
public:
    explicit CIcbaBank(int connectType);
};
