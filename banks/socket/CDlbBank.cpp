#include "banks/socket/CDlbBank.h"

namespace Norvabank {

CDlbBank::CDlbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
