#include "banks/http/CArcBank.h"

CArcBank::CArcBank(int connectType) : CBaseBank(connectType) {}
