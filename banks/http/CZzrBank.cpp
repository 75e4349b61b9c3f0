#include "banks/http/CZzrBank.h"

namespace Norvabank {

CZzrBank::CZzrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
