#include "banks/socket/CMybBank.h"

CMybBank::CMybBank(int connectType) : CBaseBank(connectType) {}
