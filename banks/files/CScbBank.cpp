/*
 * Passes connectType on to CBaseBank and sets up nothing else.
 */
#include "banks/files/CScbBank.h"

namespace Norvabank {

CScbBank::CScbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
