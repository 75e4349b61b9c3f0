#include "banks/http/CNbbBank.h"

namespace Norvabank {

CNbbBank::CNbbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
