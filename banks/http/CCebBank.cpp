#include "banks/http/CCebBank.h"

CCebBank::CCebBank(int connectType) : CBaseBank(connectType) {}
