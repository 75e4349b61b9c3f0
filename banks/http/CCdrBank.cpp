#include "banks/http/CCdrBank.h"

namespace Norvabank {

CCdrBank::CCdrBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
