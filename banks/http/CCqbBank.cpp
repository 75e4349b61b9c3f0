#include "banks/http/CCqbBank.h"

CCqbBank::CCqbBank(int connectType) : CBaseBank(connectType) {}
