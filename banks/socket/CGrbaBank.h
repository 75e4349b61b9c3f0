#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code GRB, version A; the bank is reached over a TCP socket.
class CGrbaBank : public CBaseBank {
public:
    explicit CGrbaBank(int connectType);
};
