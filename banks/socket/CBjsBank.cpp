#include "banks/socket/CBjsBank.h"

CBjsBank::CBjsBank(int connectType) : CBaseBank(connectType) {}
