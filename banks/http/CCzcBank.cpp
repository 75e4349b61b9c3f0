#include "banks/http/CCzcBank.h"

namespace Norvabank {

CCzcBank::CCzcBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
