#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code MYB, version N; the bank is reached over a TCP socket.
class CMybBank : public CBaseBank {
public:
    explicit CMybBank(int connectType);
};
