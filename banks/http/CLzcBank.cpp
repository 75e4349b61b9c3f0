#include "banks/http/CLzcBank.h"

namespace Norvabank {

CLzcBank::CLzcBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
