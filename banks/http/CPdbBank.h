#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code PDB, version N; the bank is reached over HTTP.
class CPdbBank : public CBaseBank {
public:
    explicit CPdbBank(int connectType);
};
