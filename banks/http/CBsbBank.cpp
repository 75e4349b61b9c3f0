#include "banks/http/CBsbBank.h"

CBsbBank::CBsbBank(int connectType) : CBaseBank(connectType) {}
