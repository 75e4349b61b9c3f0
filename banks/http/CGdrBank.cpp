/*
 * Configures the URL-password family with refusal texts for an empty message, a missing type and a
 * missing value.
 */
#include "banks/http/CGdrBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kGdr = [] {
    UrlPasswordVariant v;
    v.emptyMessage = urlpassword::kEmptyMessage;
    v.missingType = urlpassword::kNoBusetype;
    v.missingValue = urlpassword::kNoSignflag;
    v.cut = UrlBodyCut::kBlockRequiredThrows;
    v.texts = urlpassword::kNoBlankTexts;
    // Must follow the assignment of texts, which would overwrite it.
    v.texts.catchText = httpframe::kSendCatchReason;
    return v;
}();
}  // namespace

CGdrBank::CGdrBank(int connectType) : UrlPasswordFamily(connectType, kGdr) {}

}  // namespace Norvabank
