/*
 * Sends the login through SaveLogin with the save-then-front-check setting and leaves requests to
 * CBaseBank.
 */
#include "banks/http/CCgxBank.h"

#include "banks/http/common/SaveLogin.h"

namespace Norvabank {

CCgxBank::CCgxBank(int connectType) : CBaseBank(connectType) {}

int CCgxBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}

}  // namespace Norvabank
