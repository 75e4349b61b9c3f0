#include "banks/http/CUfjBank.h"

namespace Norvabank {

CUfjBank::CUfjBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
