#include "banks/http/CAlpBank.h"

CAlpBank::CAlpBank(int connectType) : CBaseBank(connectType) {}
