#include "banks/socket/CMzhBank.h"

namespace Norvabank {

CMzhBank::CMzhBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
