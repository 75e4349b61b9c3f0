#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ABC, version A; the bank is reached over a TCP socket.
class CAbcaBank : public CBaseBank {
public:
    explicit CAbcaBank(int connectType);
};
