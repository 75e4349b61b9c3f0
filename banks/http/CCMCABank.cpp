#include "banks/http/CCMCABank.h"

namespace Norvabank {

CCMCABank::CCMCABank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
