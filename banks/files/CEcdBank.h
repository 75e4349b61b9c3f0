#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ECD, version N; the bank is reached over the message queue.
class CEcdBank : public CBaseBank {
public:
    explicit CEcdBank(int connectType);
};
