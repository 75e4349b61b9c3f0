#include "core/CCfgBank.h"

// The connector chosen from COMTYP is not built yet, so requests fail for want of a channel.
CCfgBank::CCfgBank(const char* /*initText*/) : CBaseBank() {}
