#include "banks/http/CQhbBank.h"

namespace Norvabank {

CQhbBank::CQhbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
