#include "banks/socket/CHsbBank.h"

CHsbBank::CHsbBank(int connectType) : CBaseBank(connectType) {}
