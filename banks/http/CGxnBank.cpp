#include "banks/http/CGxnBank.h"

namespace Norvabank {

CGxnBank::CGxnBank(int connectType) : CSocketNodeSignBank(connectType) {}

}  // namespace Norvabank
