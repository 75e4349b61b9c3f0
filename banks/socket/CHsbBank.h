#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code HSB, version A; the bank is reached over a TCP socket.
class CHsbBank : public CBaseBank {
public:
    explicit CHsbBank(int connectType);
};
