/*
 * Passes connectType on to CBaseBank and sets up nothing else.
 */
#include "banks/files/CZcbBank.h"

namespace Norvabank {

CZcbBank::CZcbBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
