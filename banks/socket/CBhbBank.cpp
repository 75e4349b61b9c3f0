#include "banks/socket/CBhbBank.h"

namespace Norvabank {

CBhbBank::CBhbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
