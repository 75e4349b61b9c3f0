#include "banks/http/CCmcBank.h"

CCmcBank::CCmcBank(int connectType) : CBaseBank(connectType) {}
