#include "banks/socket/CPabBank.h"

CPabBank::CPabBank(int connectType) : CBaseBank(connectType) {}
