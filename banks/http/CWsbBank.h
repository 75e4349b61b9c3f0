#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code WSB, version N; the bank is reached over HTTP.
class CWsbBank : public CBaseBank {
public:
    explicit CWsbBank(int connectType);
};
