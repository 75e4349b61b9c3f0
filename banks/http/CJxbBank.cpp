#include "banks/http/CJxbBank.h"

namespace Norvabank {

CJxbBank::CJxbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
