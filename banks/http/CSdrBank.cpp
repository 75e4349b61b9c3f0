#include "banks/http/CSdrBank.h"

namespace {
constexpr UrlPasswordVariant kSdr{
    nullptr, nullptr, nullptr, UrlValueSource::kKpxData, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockIfAny, nullptr, false, HttpFrameFamily::kStandardTexts};
}  // namespace

CSdrBank::CSdrBank(int connectType) : UrlPasswordFamily(connectType, kSdr) {}
