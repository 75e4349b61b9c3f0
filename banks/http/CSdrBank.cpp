#include "banks/http/CSdrBank.h"

CSdrBank::CSdrBank(int connectType) : CBaseBank(connectType) {}
