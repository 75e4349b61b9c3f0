#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code YZB, version N, and for banks without an adapter of their own when
// the host asks for it (BYZBNK); the bank is reached over HTTP.
class CYzbBank : public CBaseBank {
public:
    explicit CYzbBank(int connectType);
};
