#include "banks/http/CCzbuBank.h"

namespace Norvabank {

CCzbuBank::CCzbuBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
