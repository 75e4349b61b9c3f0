#include "banks/http/CSzrBank.h"

namespace Norvabank {

CSzrBank::CSzrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
