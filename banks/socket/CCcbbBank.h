#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version B; the bank is reached over a TCP socket.
class CCcbbBank : public CBaseBank {
public:
    explicit CCcbbBank(int connectType);
};
