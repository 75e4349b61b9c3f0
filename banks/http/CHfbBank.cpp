#include "banks/http/CHfbBank.h"

CHfbBank::CHfbBank(int connectType) : CBaseBank(connectType) {}
