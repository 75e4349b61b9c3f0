/*
 * Passes connectType on to CBaseBank and sets up nothing else.
 */
#include "banks/files/CHasBank.h"

CHasBank::CHasBank(int connectType) : CBaseBank(connectType) {}
