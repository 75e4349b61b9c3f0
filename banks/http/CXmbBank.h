#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code XMB, version N; the bank is reached over HTTP.
class CXmbBank : public CBaseBank {
public:
    explicit CXmbBank(int connectType);
};
