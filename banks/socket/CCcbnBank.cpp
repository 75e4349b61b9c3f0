#include "banks/socket/CCcbnBank.h"

namespace Norvabank {

CCcbnBank::CCcbnBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
