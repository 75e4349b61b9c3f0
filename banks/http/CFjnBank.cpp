#include "banks/http/CFjnBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kFjn{
    urlpassword::kDoUrl, "BUSETYPE", "SIGNFLAG", UrlValueSource::kKpxData, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockRequired, nullptr, false, HttpFrameFamily::kStandardTexts};
}  // namespace

CFjnBank::CFjnBank(int connectType) : UrlPasswordFamily(connectType, kFjn) {}

}  // namespace Norvabank
