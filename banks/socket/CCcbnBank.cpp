#include "banks/socket/CCcbnBank.h"

#include "banks/socket/common/EndMarkerSetup.h"

namespace Norvabank {

CCcbnBank::CCcbnBank(int connectType) : CBaseBank(connectType) {
    SetEndMarkerContext(*this, 30720, "</TX>", 10, 30720);
}

}  // namespace Norvabank
