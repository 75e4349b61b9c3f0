#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code BJS, version U; the bank is reached over a TCP socket.
class CBjsuBank : public CBaseBank {
public:
    explicit CBjsuBank(int connectType);
};
