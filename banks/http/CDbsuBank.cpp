#include "banks/http/CDbsuBank.h"

CDbsuBank::CDbsuBank(int connectType) : CBaseBank(connectType) {}
