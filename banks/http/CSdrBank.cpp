#include "banks/http/CSdrBank.h"

namespace {
constexpr UrlPasswordVariant kSdr{
    nullptr, nullptr, nullptr, UrlValueSource::kKpxData, nullptr,
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kBlockIfAny, nullptr, false, CHttpFrameBank::kStandardTexts};
}  // namespace

CSdrBank::CSdrBank(int connectType) : CUrlPasswordBank(connectType, kSdr) {}
