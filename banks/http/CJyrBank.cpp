#include "banks/http/CJyrBank.h"

namespace Norvabank {

CJyrBank::CJyrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
