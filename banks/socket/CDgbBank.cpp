#include "banks/socket/CDgbBank.h"

CDgbBank::CDgbBank(int connectType) : CBaseBank(connectType) {}
