#include "banks/http/CJxbBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJxb{
    "{type}?userPassword={pwd}&SIGDATA={value}", "BUSETYPE", "SIGNFLAG", UrlValueSource::kInsideBlock, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockIfAny, nullptr, true, HttpFrameFamily::kStandardTexts};
}  // namespace

CJxbBank::CJxbBank(int connectType) : UrlPasswordFamily(connectType, kJxb) {}

}  // namespace Norvabank
