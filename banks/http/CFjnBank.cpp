#include "banks/http/CFjnBank.h"

namespace Norvabank {

CFjnBank::CFjnBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
