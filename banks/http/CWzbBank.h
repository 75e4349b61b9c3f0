#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code WZB, version A; the bank is reached over HTTP.
class CWzbBank : public CBaseBank {
public:
    explicit CWzbBank(int connectType);
};
