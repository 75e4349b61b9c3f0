#include "banks/http/CBbjBank.h"

CBbjBank::CBbjBank(int connectType) : CBaseBank(connectType) {}
