#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code GDB, version A; the bank is reached over HTTP.
class CGdbaBank : public CBaseBank {
public:
    explicit CGdbaBank(int connectType);
};
