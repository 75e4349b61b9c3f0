#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code WXP, version A; the bank is reached over HTTP.
class CWxpBank : public CBaseBank {
public:
    explicit CWxpBank(int connectType);
};
