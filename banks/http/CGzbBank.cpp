#include "banks/http/CGzbBank.h"

namespace Norvabank {

CGzbBank::CGzbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
