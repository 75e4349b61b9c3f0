#include "banks/socket/CHbrBank.h"

namespace Norvabank {

CHbrBank::CHbrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
