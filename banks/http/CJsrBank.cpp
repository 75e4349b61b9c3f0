#include "banks/http/CJsrBank.h"

namespace Norvabank {

CJsrBank::CJsrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
