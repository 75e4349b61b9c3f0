#include "banks/http/CIcbuBank.h"

CIcbuBank::CIcbuBank(int connectType) : CBaseBank(connectType) {}
