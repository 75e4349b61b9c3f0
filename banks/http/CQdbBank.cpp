#include "banks/http/CQdbBank.h"

namespace Norvabank {

CQdbBank::CQdbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
