#include "banks/http/CCrcBank.h"

namespace Norvabank {

CCrcBank::CCrcBank(int connectType) : CSocketNodeSignBank(connectType) {}

}  // namespace Norvabank
