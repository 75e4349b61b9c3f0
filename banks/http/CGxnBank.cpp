/*
 * Passes the connect type to SocketNodeSignFamily and adds nothing.
 */
#include "banks/http/CGxnBank.h"

namespace Norvabank {

CGxnBank::CGxnBank(int connectType) : SocketNodeSignFamily(connectType) {}

}  // namespace Norvabank
