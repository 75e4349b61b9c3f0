#include "banks/http/CBocBank.h"

namespace Norvabank {

CBocBank::CBocBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
