#include "banks/http/CCdbnBank.h"

CCdbnBank::CCdbnBank(int connectType) : CBaseBank(connectType) {}
