#include "banks/socket/CHanBank.h"

namespace Norvabank {

CHanBank::CHanBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
