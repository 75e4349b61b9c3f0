#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ABC, version U or N; the bank is reached over a TCP socket.
class CAbcuBank : public CBaseBank {
public:
    explicit CAbcuBank(int connectType);
};
