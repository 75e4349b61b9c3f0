#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code HZB, version N; the bank is reached over HTTP.
class CHzbBank : public CBaseBank {
public:
    explicit CHzbBank(int connectType);
};
