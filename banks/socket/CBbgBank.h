#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code BBG, version U; the bank is reached over a TCP socket.
class CBbgBank : public CBaseBank {
public:
    explicit CBbgBank(int connectType);
};
