#include "banks/http/CFjnBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kFjn{"BUSETYPE", false, false, CHttpFrameBank::kStandardTexts};
}  // namespace

CFjnBank::CFjnBank(int connectType) : CUrlPasswordBank(connectType, kFjn) {}

}  // namespace Norvabank
