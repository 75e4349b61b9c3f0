/*
 * Constructs the adapter by handing the connect type to CBaseBank.
 */
#include "banks/files/CCitBank.h"

namespace Norvabank {

CCitBank::CCitBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
