#include "banks/socket/CGrbaBank.h"

CGrbaBank::CGrbaBank(int connectType) : CBaseBank(connectType) {}
