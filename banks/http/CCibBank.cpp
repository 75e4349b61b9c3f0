#include "banks/http/CCibBank.h"

namespace Norvabank {

CCibBank::CCibBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
