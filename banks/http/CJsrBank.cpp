#include "banks/http/CJsrBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJsr{
    urlpassword::kDoUrl, "BUSETYPE", "SIGNFLAG", UrlValueSource::kKpxData, nullptr,
    urlpassword::kEmptyMessage, urlpassword::kNoBusetype, urlpassword::kNoSignflag, "银行接口参数CMDSTR或LGNPWD为空！",
    UrlBodyCut::kBlockRequiredThrows, nullptr, true,
    {"[PreRequestSendDataHandle]:\r\n", httpframe::kSendCatchReason, false}};
}  // namespace

CJsrBank::CJsrBank(int connectType) : UrlPasswordFamily(connectType, kJsr) {}

}  // namespace Norvabank
