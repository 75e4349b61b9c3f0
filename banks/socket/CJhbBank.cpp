#include "banks/socket/CJhbBank.h"

namespace Norvabank {

CJhbBank::CJhbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
