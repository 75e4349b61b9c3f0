#include "banks/http/CPsbaBank.h"

CPsbaBank::CPsbaBank(int connectType) : CBaseBank(connectType) {}
