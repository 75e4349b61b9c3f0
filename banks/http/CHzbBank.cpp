#include "banks/http/CHzbBank.h"

CHzbBank::CHzbBank(int connectType) : CBaseBank(connectType) {}
