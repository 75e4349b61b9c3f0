#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code BJS, version A; the bank is reached over a TCP socket.
class CBjsBank : public CBaseBank {
public:
    explicit CBjsBank(int connectType);
};
