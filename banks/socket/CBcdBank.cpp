#include "banks/socket/CBcdBank.h"

namespace Norvabank {

CBcdBank::CBcdBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
