#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code HXB, version N; the bank is reached over a TCP socket.
class CHxbBank : public CBaseBank {
public:
    explicit CHxbBank(int connectType);
};
