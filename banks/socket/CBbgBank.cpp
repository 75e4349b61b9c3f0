#include "banks/socket/CBbgBank.h"

CBbgBank::CBbgBank(int connectType) : CBaseBank(connectType) {}
