#include "banks/http/CTjbBank.h"

#include "banks/http/common/SaveLogin.h"

namespace {
constexpr UrlPasswordVariant kTjb{
    "?SIGDATA=1&userPassword={pwd}", nullptr, nullptr, UrlValueSource::kKpxData, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kKept, nullptr, false, {nullptr, httpframe::kSendCatch, false}};
}  // namespace

CTjbBank::CTjbBank(int connectType) : UrlPasswordFamily(connectType, kTjb) {}

int CTjbBank::Login(const char* loginText, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kSaveThenFrontCheck, loginText, errBuf, errLen);
}
