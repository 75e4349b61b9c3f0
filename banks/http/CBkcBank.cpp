/*
 * Hands the login to the shared SAVE login; the variant constant passed here is the one choice
 * this adapter makes.
 */
#include "banks/http/CBkcBank.h"

#include "banks/http/common/SaveLogin.h"

namespace Norvabank {

CBkcBank::CBkcBank(int connectType) : CBaseBank(connectType) {}

int CBkcBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveWithEytOrLoginPwd, loginText, errBuf, errLen);
}

}  // namespace Norvabank
