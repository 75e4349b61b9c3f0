#include "banks/http/CBkcBank.h"

namespace Norvabank {

CBkcBank::CBkcBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
