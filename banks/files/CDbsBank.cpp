/*
 * Passes connectType on to CBaseBank and sets up nothing else.
 */
#include "banks/files/CDbsBank.h"

namespace Norvabank {

CDbsBank::CDbsBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
