#include "banks/http/CTlcBank.h"

CTlcBank::CTlcBank(int connectType) : CBaseBank(connectType) {}
