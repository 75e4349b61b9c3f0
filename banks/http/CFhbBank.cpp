#include "banks/http/CFhbBank.h"

CFhbBank::CFhbBank(int connectType) : CBaseBank(connectType) {}
