#include "banks/http/CPdsBank.h"

namespace Norvabank {

CPdsBank::CPdsBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
