#include "banks/http/CIcbBank.h"

CIcbBank::CIcbBank(int connectType) : CBaseBank(connectType) {}
