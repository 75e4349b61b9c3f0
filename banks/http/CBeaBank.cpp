#include "banks/http/CBeaBank.h"

namespace Norvabank {

CBeaBank::CBeaBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
