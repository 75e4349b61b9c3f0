#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code HSC, version U; the bank is reached over HTTP, the answer's headers kept.
class CHscUBank : public CBaseBank {
public:
    explicit CHscUBank(int connectType);
};
