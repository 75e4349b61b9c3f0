#include "banks/http/CBshBank.h"

CBshBank::CBshBank(int connectType) : CBaseBank(connectType) {}
