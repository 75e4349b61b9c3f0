#include "core/CStdBank.h"

CStdBank::CStdBank(int connectType) : CBaseBank(connectType) {}
