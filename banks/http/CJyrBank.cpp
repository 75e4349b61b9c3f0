/*
 * Hands one compile-time option set to the shared URL-password family and adds no behaviour.
 */
#include "banks/http/CJyrBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJyr = [] {
    UrlPasswordVariant v;
    v.url = "{type}.do?userPassword={pwd}&Sigdata={value}";
    v.typeTag = "URLPARAM";
    v.emptyMessage = "无KPX后台发来的请求报文";
    // One text serves both fields, so it does not tell which was missing.
    v.missingType = "请求报文中缺失字段URLPARAM或SIGNFLAG";
    v.missingValue = "请求报文中缺失字段URLPARAM或SIGNFLAG";
    v.cut = UrlBodyCut::kFirstTagToFirstEnd;
    v.texts = urlpassword::kNoBlankTexts;
    return v;
}();
}  // namespace

CJyrBank::CJyrBank(int connectType) : UrlPasswordFamily(connectType, kJyr) {}

}  // namespace Norvabank
