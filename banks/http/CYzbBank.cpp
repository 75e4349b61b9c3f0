#include "banks/http/CYzbBank.h"

CYzbBank::CYzbBank(int connectType) : CBaseBank(connectType) {}
