#include "banks/http/CZgcBank.h"

CZgcBank::CZgcBank(int connectType) : CBaseBank(connectType) {}
