#include "banks/http/CJnbBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJnb{
    urlpassword::kDoUrl, "BUSETYPE", "SIGNFLAG", UrlValueSource::kKpxData, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockRequired, nullptr, false, CHttpFrameBank::kStandardTexts};
}  // namespace

CJnbBank::CJnbBank(int connectType) : CUrlPasswordBank(connectType, kJnb) {}

}  // namespace Norvabank
