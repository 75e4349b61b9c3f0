#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code HRB, version A; the bank is reached over HTTP.
class CHrbBank : public CBaseBank {
public:
    explicit CHrbBank(int connectType);
};
