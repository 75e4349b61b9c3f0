#include "banks/http/CSdnBank.h"

CSdnBank::CSdnBank(int connectType) : CBaseBank(connectType) {}
