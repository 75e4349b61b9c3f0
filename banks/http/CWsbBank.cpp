#include "banks/http/CWsbBank.h"

CWsbBank::CWsbBank(int connectType) : CBaseBank(connectType) {}
