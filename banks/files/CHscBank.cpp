/*
 * Constructs the adapter by handing the connect type to CBaseBank.
 */
#include "banks/files/CHscBank.h"

namespace Norvabank {

CHscBank::CHscBank(int connectType) : CBaseBank(connectType) {}

}  // namespace Norvabank
