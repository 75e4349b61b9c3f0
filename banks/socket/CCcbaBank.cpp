#include "banks/socket/CCcbaBank.h"

CCcbaBank::CCcbaBank(int connectType) : CBaseBank(connectType) {}
