#include "banks/http/CJxbBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJxb{
    "{type}?userPassword={pwd}&SIGDATA={value}", "BUSETYPE", "SIGNFLAG", UrlValueSource::kInsideBlock, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockIfAny, nullptr, true, CHttpFrameBank::kStandardTexts};
}  // namespace

CJxbBank::CJxbBank(int connectType) : CUrlPasswordBank(connectType, kJxb) {}

}  // namespace Norvabank
