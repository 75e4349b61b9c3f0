/*
 * Hands connectType to CBaseBank; the class adds no fields itself.
 */
#include "banks/files/CUobBank.h"

namespace Norvabank {

CUobBank::CUobBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
