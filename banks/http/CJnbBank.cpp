#include "banks/http/CJnbBank.h"

namespace Norvabank {

CJnbBank::CJnbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
