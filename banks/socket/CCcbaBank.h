#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version A; the bank is reached over a TCP socket.
class CCcbaBank : public CBaseBank {
public:
    explicit CCcbaBank(int connectType);
};
