#include "banks/socket/CAbcaBank.h"

CAbcaBank::CAbcaBank(int connectType) : CBaseBank(connectType) {}
