#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code PSB, version N; the bank is reached over a TCP socket.
class CPsbnBank : public CBaseBank {
public:
    explicit CPsbnBank(int connectType);
};
