#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code DBS, version U; the bank is reached over HTTP.
class CDbsuBank : public CBaseBank {
public:
    explicit CDbsuBank(int connectType);
};
