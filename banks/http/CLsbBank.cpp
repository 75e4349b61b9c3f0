#include "banks/http/CLsbBank.h"

namespace Norvabank {

CLsbBank::CLsbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
