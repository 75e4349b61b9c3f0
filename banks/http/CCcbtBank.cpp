#include "banks/http/CCcbtBank.h"

CCcbtBank::CCcbtBank(int connectType) : CBaseBank(connectType) {}
