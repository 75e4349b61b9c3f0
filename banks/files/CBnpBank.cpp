/*
 * Constructs the adapter by passing its connect type to CBaseBank.
 */
#include "banks/files/CBnpBank.h"

namespace Norvabank {

CBnpBank::CBnpBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
