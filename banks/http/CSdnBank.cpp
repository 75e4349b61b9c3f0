#include "banks/http/CSdnBank.h"

namespace {
constexpr UrlPasswordVariant kSdn{
    urlpassword::kDoUrl, "BUSTYP", "SIGNFLAG", UrlValueSource::kXmlPaths, "Message",
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kXmlNode, "<?xml version=\"1.0\" encoding=\"GBK\"?>", false,
    HttpFrameFamily::kStandardTexts};
}  // namespace

CSdnBank::CSdnBank(int connectType) : UrlPasswordFamily(connectType, kSdn) {}
