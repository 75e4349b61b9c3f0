#include "banks/http/CGdrBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kGdr{
    "BUSETYPE", true, true, {"[PreRequestSendDataHandle]:\r\n", httpframe::kSendCatchReason, false}};
}  // namespace

CGdrBank::CGdrBank(int connectType) : CUrlPasswordBank(connectType, kGdr) {}

}  // namespace Norvabank
