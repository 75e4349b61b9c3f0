#include "core/CCfgBank.h"

#include <memory>

#include "core/CLoginInfo.h"

// The connector that COMTYP names is not built yet: until it is, every request and login
// fails for want of a channel rather than pretending to reach a bank.
CCfgBank::CCfgBank(const char* /*initText*/) : CBaseBank() {
    SetLoginInfo(std::make_unique<CLoginInfo>());
}
