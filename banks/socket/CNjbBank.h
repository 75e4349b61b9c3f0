#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code NJB, version U; the bank is reached over a TCP socket.
class CNjbBank : public CBaseBank {
public:
    explicit CNjbBank(int connectType);
};
