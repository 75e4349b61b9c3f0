#include "banks/http/CTlbBank.h"

CTlbBank::CTlbBank(int connectType) : CBaseBank(connectType) {}
