/*
 * Sets four fields of the default variant at compile time and leaves all behaviour to
 * UrlPasswordFamily.
 */
#include "banks/http/CSdrBank.h"

namespace {
constexpr UrlPasswordVariant kSdr = [] {
    UrlPasswordVariant v;
    v.url = nullptr;
    v.typeTag = nullptr;
    v.valueTag = nullptr;
    v.cut = UrlBodyCut::kBlockIfAny;
    return v;
}();
}  // namespace

CSdrBank::CSdrBank(int connectType) : UrlPasswordFamily(connectType, kSdr) {}
