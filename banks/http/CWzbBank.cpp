#include "banks/http/CWzbBank.h"

CWzbBank::CWzbBank(int connectType) : CBaseBank(connectType) {}
