#include "banks/http/CHbcBank.h"

namespace Norvabank {

CHbcBank::CHbcBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
