#include "banks/http/CHrbBank.h"

CHrbBank::CHrbBank(int connectType) : CBaseBank(connectType) {}
