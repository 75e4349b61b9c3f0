#include "banks/http/CLzcaBank.h"

CLzcaBank::CLzcaBank(int connectType) : CBaseBank(connectType) {}
