#include "banks/socket/CSxnBank.h"

namespace Norvabank {

CSxnBank::CSxnBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
