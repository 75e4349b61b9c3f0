#include "banks/http/CSmbBank.h"

namespace Norvabank {

CSmbBank::CSmbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
