#include "banks/http/CGdrBank.h"

namespace Norvabank {

CGdrBank::CGdrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
