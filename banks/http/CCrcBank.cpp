#include "banks/http/CCrcBank.h"

namespace Norvabank {

CCrcBank::CCrcBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
