#include "banks/socket/CHxbBank.h"

CHxbBank::CHxbBank(int connectType) : CBaseBank(connectType) {}
