#include "banks/socket/CPsbnBank.h"

CPsbnBank::CPsbnBank(int connectType) : CBaseBank(connectType) {}
