#include "banks/http/CXibBank.h"

namespace Norvabank {

CXibBank::CXibBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
