/*
 * Hands connectType to CBaseBank; the class adds no fields itself.
 */
#include "banks/files/CJpmBank.h"

namespace Norvabank {

CJpmBank::CJpmBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
