#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code SDB, version N; the bank is reached over a TCP socket.
class CPabBank : public CBaseBank {
public:
    explicit CPabBank(int connectType);
};
