/*
 * Hands connectType to CBaseBank; the class adds no fields itself.
 */
#include "banks/files/CCcbuBank.h"

CCcbuBank::CCcbuBank(int connectType) : CBaseBank(connectType) {}
