#include "banks/http/CGdrBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kGdr{
    urlpassword::kDoUrl, "BUSETYPE", "SIGNFLAG", UrlValueSource::kKpxData, nullptr,
    urlpassword::kEmptyMessage, urlpassword::kNoBusetype, urlpassword::kNoSignflag, nullptr,
    UrlBodyCut::kBlockRequiredThrows, nullptr, false,
    {"[PreRequestSendDataHandle]:\r\n", httpframe::kSendCatchReason, false}};
}  // namespace

CGdrBank::CGdrBank(int connectType) : UrlPasswordFamily(connectType, kGdr) {}

}  // namespace Norvabank
