#include "banks/http/CWxpBank.h"

CWxpBank::CWxpBank(int connectType) : CBaseBank(connectType) {}
