#include "banks/http/CJnbBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kJnb{};  // the family's common case
}  // namespace

CJnbBank::CJnbBank(int connectType) : UrlPasswordFamily(connectType, kJnb) {}

}  // namespace Norvabank
