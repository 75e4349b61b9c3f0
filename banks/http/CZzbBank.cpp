#include "banks/http/CZzbBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kZzb{
    "{type}.do?userPassword={pwd}&{query}", "BUSETYPE", "URLPARAM", UrlValueSource::kKpxData, nullptr,
    "无请求数据", "请求数据中无URL参数数据或业务类型", "请求数据中无URL参数数据或业务类型", nullptr,
    UrlBodyCut::kFirstTagToFirstEnd, nullptr, true, urlpassword::kNoBlankTexts};
}  // namespace

CZzbBank::CZzbBank(int connectType) : CUrlPasswordBank(connectType, kZzb) {}

}  // namespace Norvabank
