#pragma once

#include "core/CBaseBank.h"

// Adapter for a bank without an adapter of its own: its channel comes from the initialisation
// text, so it is built without a connector and chooses one itself.
class CCfgBank : public CBaseBank {
public:
    explicit CCfgBank(const char* initText);
};
