#include "banks/http/CTjbBank.h"

CTjbBank::CTjbBank(int connectType) : CBaseBank(connectType) {}
