#include "banks/http/CQlbBank.h"

namespace Norvabank {

CQlbBank::CQlbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
