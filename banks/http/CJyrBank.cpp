#include "banks/http/CJyrBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJyr{
    "{type}.do?userPassword={pwd}&Sigdata={value}", "URLPARAM", "SIGNFLAG", UrlValueSource::kKpxData, nullptr,
    "无KPX后台发来的请求报文", "请求报文中缺失字段URLPARAM或SIGNFLAG", "请求报文中缺失字段URLPARAM或SIGNFLAG", nullptr,
    UrlBodyCut::kFirstTagToFirstEnd, nullptr, false, urlpassword::kNoBlankTexts};
}  // namespace

CJyrBank::CJyrBank(int connectType) : UrlPasswordFamily(connectType, kJyr) {}

}  // namespace Norvabank
