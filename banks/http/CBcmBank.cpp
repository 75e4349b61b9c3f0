#include "banks/http/CBcmBank.h"

CBcmBank::CBcmBank(int connectType) : CBaseBank(connectType) {}
