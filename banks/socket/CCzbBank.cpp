#include "banks/socket/CCzbBank.h"

namespace Norvabank {

CCzbBank::CCzbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
