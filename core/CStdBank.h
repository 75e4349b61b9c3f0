#pragma once

#include "core/CBaseBank.h"

// Adapter for the standard exchange (BNKTYP STD): the host's message already is the bank's
// message and goes out over the HTTP connector that the factory chose.
class CStdBank : public CBaseBank {
public:
    explicit CStdBank(int connectType);
};
