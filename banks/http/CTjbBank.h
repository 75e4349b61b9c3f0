#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code TJB, version N; the bank is reached over HTTP.
class CTjbBank : public CBaseBank {
public:
    explicit CTjbBank(int connectType);
};
