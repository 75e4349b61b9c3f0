#include "banks/socket/CSjbBank.h"

namespace Norvabank {

CSjbBank::CSjbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
