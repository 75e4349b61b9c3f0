#include "banks/http/CGxnBank.h"

namespace Norvabank {

CGxnBank::CGxnBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
