#include "banks/http/CCgxBank.h"

namespace Norvabank {

CCgxBank::CCgxBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
