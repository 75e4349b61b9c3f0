/*
 * Supplies the constant settings that give the shared URL-password request a fixed query string
 * with a {pwd} place, and forwards login to the shared SAVE login routine.
 */
#include "banks/http/CTjbBank.h"

#include "banks/http/common/SaveLogin.h"

namespace {
constexpr UrlPasswordVariant kTjb = [] {
    UrlPasswordVariant v;
    v.url = "?SIGDATA=1&userPassword={pwd}";
    v.typeTag = nullptr;
    v.valueTag = nullptr;
    v.cut = UrlBodyCut::kKept;
    v.texts.logPrefix = nullptr;
    return v;
}();
}  // namespace

CTjbBank::CTjbBank(int connectType) : UrlPasswordFamily(connectType, kTjb) {}

int CTjbBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}
