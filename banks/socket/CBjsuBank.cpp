#include "banks/socket/CBjsuBank.h"

CBjsuBank::CBjsuBank(int connectType) : CBaseBank(connectType) {}
