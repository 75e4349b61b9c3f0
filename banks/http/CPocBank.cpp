#include "banks/http/CPocBank.h"

CPocBank::CPocBank(int connectType) : CBaseBank(connectType) {}
