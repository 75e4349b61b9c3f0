#include "banks/socket/CGdbBank.h"

CGdbBank::CGdbBank(int connectType) : CBaseBank(connectType) {}
