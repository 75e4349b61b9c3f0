#include "banks/http/CHbbBank.h"

namespace Norvabank {

CHbbBank::CHbbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
