/*
 * Fixes this bank's URL-password options at compile time and hands them to the shared family,
 * which does the work.
 */
#include "banks/http/CJsrBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJsr = [] {
    UrlPasswordVariant v;
    v.emptyMessage = urlpassword::kEmptyMessage;
    v.missingType = urlpassword::kNoBusetype;
    v.missingValue = urlpassword::kNoSignflag;
    v.missingParams = "银行接口参数CMDSTR或LGNPWD为空！";
    v.cut = UrlBodyCut::kBlockRequiredThrows;
    v.logFromUtf8 = true;
    v.texts = urlpassword::kNoBlankTexts;
    // Has to follow the line above, which replaces the whole group of texts.
    v.texts.catchText = httpframe::kSendCatchReason;
    return v;
}();
}  // namespace

CJsrBank::CJsrBank(int connectType) : UrlPasswordFamily(connectType, kJsr) {}

}  // namespace Norvabank
