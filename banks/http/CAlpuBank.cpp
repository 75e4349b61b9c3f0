#include "banks/http/CAlpuBank.h"

CAlpuBank::CAlpuBank(int connectType) : CBaseBank(connectType) {}
