#include "banks/socket/CLzbBank.h"

namespace Norvabank {

CLzbBank::CLzbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
