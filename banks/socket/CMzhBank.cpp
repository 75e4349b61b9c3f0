#include "banks/socket/CMzhBank.h"

#include "banks/socket/common/EndMarkerSetup.h"

namespace Norvabank {

CMzhBank::CMzhBank(int connectType) : CBaseBank(connectType) {
    SetEndMarkerContext(*this, 10240, "</edes>", 10, 10240);
}

}  // namespace Norvabank
