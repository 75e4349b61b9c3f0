#include "banks/http/CZjnBank.h"

namespace Norvabank {

CZjnBank::CZjnBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
