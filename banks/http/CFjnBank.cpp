#include "banks/http/CFjnBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kFjn{
    urlpassword::kDoUrl, "BUSETYPE", "SIGNFLAG", UrlValueSource::kKpxData, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockRequired, nullptr, false, CHttpFrameBank::kStandardTexts};
}  // namespace

CFjnBank::CFjnBank(int connectType) : CUrlPasswordBank(connectType, kFjn) {}

}  // namespace Norvabank
