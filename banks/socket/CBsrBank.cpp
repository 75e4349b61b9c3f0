#include "banks/socket/CBsrBank.h"

namespace Norvabank {

CBsrBank::CBsrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
