#include "banks/http/CCupBank.h"

CCupBank::CCupBank(int connectType) : CBaseBank(connectType) {}
