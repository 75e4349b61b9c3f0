#include "banks/http/CCrbBank.h"

namespace Norvabank {

CCrbBank::CCrbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
