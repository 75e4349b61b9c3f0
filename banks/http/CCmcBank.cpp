/*
 * Routes login through the shared SaveLogin helper in its save-then-front-check mode and gives the
 * base pipeline the thread's required parameters unchanged.
 */
#include "banks/http/CCmcBank.h"

#include "banks/http/common/SaveLogin.h"
#include "foundation/ThreadContext.h"

CCmcBank::CCmcBank(int connectType) : CBaseBank(connectType) {}

int CCmcBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

QVProperty CCmcBank::PreRequestParmHandle() { return ThreadContextMap::RequiredParameters(); }
