#include "banks/http/CLscBank.h"

namespace Norvabank {

CLscBank::CLscBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
