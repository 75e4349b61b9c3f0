#include "banks/http/CHscUBank.h"

CHscUBank::CHscUBank(int connectType) : CBaseBank(connectType) {}
