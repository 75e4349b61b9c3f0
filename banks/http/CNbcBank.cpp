#include "banks/http/CNbcBank.h"

namespace Norvabank {

CNbcBank::CNbcBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
