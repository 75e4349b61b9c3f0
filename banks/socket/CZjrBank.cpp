#include "banks/socket/CZjrBank.h"

namespace Norvabank {

CZjrBank::CZjrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
