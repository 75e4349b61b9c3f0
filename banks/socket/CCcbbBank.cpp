#include "banks/socket/CCcbbBank.h"

CCcbbBank::CCcbbBank(int connectType) : CBaseBank(connectType) {}
