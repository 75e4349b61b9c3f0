#include "banks/http/CXwbBank.h"

namespace Norvabank {

CXwbBank::CXwbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
