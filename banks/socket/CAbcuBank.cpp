#include "banks/socket/CAbcuBank.h"

CAbcuBank::CAbcuBank(int connectType) : CBaseBank(connectType) {}
