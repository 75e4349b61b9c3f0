#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code BBJ, version N; the bank is reached over HTTP.
class CBbjBank : public CBaseBank {
public:
    explicit CBbjBank(int connectType);
};
