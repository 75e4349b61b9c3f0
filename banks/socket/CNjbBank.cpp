#include "banks/socket/CNjbBank.h"

CNjbBank::CNjbBank(int connectType) : CBaseBank(connectType) {}
