#include "banks/http/CXmbBank.h"

CXmbBank::CXmbBank(int connectType) : CBaseBank(connectType) {}
