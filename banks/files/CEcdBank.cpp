/*
 * Hands connectType to CBaseBank; the class adds no fields itself.
 */
#include "banks/files/CEcdBank.h"

CEcdBank::CEcdBank(int connectType) : CBaseBank(connectType) {}
