#include "banks/socket/CXmbaBank.h"

namespace Norvabank {

CXmbaBank::CXmbaBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
