#include "banks/http/CGdbaBank.h"

CGdbaBank::CGdbaBank(int connectType) : CBaseBank(connectType) {}
