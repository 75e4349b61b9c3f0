/*
 * Constructs the adapter by passing its connect type to CBaseBank.
 */
#include "banks/files/CFdepBank.h"

namespace Norvabank {

CFdepBank::CFdepBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
