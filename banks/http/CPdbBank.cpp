#include "banks/http/CPdbBank.h"

CPdbBank::CPdbBank(int connectType) : CBaseBank(connectType) {}
