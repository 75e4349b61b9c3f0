#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SCB, version A; the bank is reached over files dropped into a folder.
class CScbBank : public CBaseBank {
public:
    explicit CScbBank(int connectType);
};

}  // namespace Norvabank
