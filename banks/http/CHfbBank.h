#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code HFB, version A; the bank is reached over HTTP.
class CHfbBank : public CBaseBank {
public:
    explicit CHfbBank(int connectType);
};
