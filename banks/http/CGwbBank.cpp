#include "banks/http/CGwbBank.h"

CGwbBank::CGwbBank(int connectType) : CBaseBank(connectType) {}
