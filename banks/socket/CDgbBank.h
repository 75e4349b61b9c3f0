#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code DGB, version A; the bank is reached over a TCP socket.
class CDgbBank : public CBaseBank {
public:
    explicit CDgbBank(int connectType);
};
