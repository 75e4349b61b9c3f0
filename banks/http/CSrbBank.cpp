#include "banks/http/CSrbBank.h"

namespace Norvabank {

CSrbBank::CSrbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
