#include "banks/http/CIcbaBank.h"

CIcbaBank::CIcbaBank(int connectType) : CBaseBank(connectType) {}
