/*
 * Hands connectType to CBaseBank; the class adds no fields itself.
 */
#include "banks/files/CZcsBank.h"

namespace Norvabank {

CZcsBank::CZcsBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
