/*
 * Constructs the adapter by handing the connect type to CBaseBank.
 */
#include "banks/files/CZccBank.h"

namespace Norvabank {

CZccBank::CZccBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
