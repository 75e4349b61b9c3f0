#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version T; the bank is reached over HTTP.
class CCcbtBank : public CBaseBank {
public:
    explicit CCcbtBank(int connectType);
};
