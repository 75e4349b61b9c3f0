#include "banks/http/CFjnBank.h"

namespace Norvabank {

namespace {
constexpr UrlPasswordVariant kFjn{};  // the family's common case
}  // namespace

CFjnBank::CFjnBank(int connectType) : UrlPasswordFamily(connectType, kFjn) {}

}  // namespace Norvabank
