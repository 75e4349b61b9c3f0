/*
 * Constructs the adapter by handing the connect type to CBaseBank.
 */
#include "banks/files/CAnbBank.h"

namespace Norvabank {

CAnbBank::CAnbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
