#include "banks/http/CZzbBank.h"

namespace Norvabank {

CZzbBank::CZzbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
