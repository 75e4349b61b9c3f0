#include "banks/http/CJnbBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJnb{
    urlpassword::kDoUrl, "BUSETYPE", "SIGNFLAG", UrlValueSource::kKpxData, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockRequired, nullptr, false, HttpFrameFamily::kStandardTexts};
}  // namespace

CJnbBank::CJnbBank(int connectType) : UrlPasswordFamily(connectType, kJnb) {}

}  // namespace Norvabank
