/*
 * Fixes this bank's URL-password options at compile time; the constructor hands them to the shared
 * family, which does the work.
 */
#include "banks/http/CJxbBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJxb = [] {
    UrlPasswordVariant v;
    v.url = "{type}?userPassword={pwd}&SIGDATA={value}";
    v.source = UrlValueSource::kInsideBlock;
    v.cut = UrlBodyCut::kBlockIfAny;
    v.logFromUtf8 = true;
    return v;
}();
}  // namespace

CJxbBank::CJxbBank(int connectType) : UrlPasswordFamily(connectType, kJxb) {}

}  // namespace Norvabank
