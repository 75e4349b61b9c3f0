#pragma once

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code CCB, version C, and for banks without an adapter of their own when
// the host asks for the FDEP router (ISFDEP); the bank is reached over the FDEP router.
class CFdepBank : public CBaseBank {
public:
    explicit CFdepBank(int connectType);
};

}  // namespace Norvabank
