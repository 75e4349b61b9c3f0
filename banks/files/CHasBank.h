#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code HAS, version N; the bank is reached over SFTP file exchange.
class CHasBank : public CBaseBank {
public:
    explicit CHasBank(int connectType);
};
