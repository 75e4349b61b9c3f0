/*
 * Supplies just a constructor that forwards connectType to SocketNodeSignFamily.
 */
#include "banks/http/CCrcBank.h"

namespace Norvabank {

CCrcBank::CCrcBank(int connectType) : SocketNodeSignFamily(connectType) {}

}  // namespace Norvabank
