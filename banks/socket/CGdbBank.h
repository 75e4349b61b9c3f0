#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code GDB, version N; the bank is reached over a TCP socket.
class CGdbBank : public CBaseBank {
public:
    explicit CGdbBank(int connectType);
};
