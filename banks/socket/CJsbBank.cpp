#include "banks/socket/CJsbBank.h"

namespace Norvabank {

CJsbBank::CJsbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
