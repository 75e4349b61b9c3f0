/*
 * Constructs the adapter by passing its connect type to CBaseBank.
 */
#include "banks/files/CScbbBank.h"

namespace Norvabank {

CScbbBank::CScbbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
