#include "banks/http/CYzbBank.h"

namespace {
constexpr UrlPasswordVariant kYzb{
    "{type}?userPassword={pwd}&SIGDATA={value}", "BUSTYP", "SIGNFLAG", UrlValueSource::kXmlPaths, "Root",
    nullptr, nullptr, nullptr, nullptr, UrlBodyCut::kXmlNode, "<?xml version=\"1.0\" encoding = \"GBK\"?>", false,
    HttpFrameFamily::kStandardTexts};
}  // namespace

CYzbBank::CYzbBank(int connectType) : UrlPasswordFamily(connectType, kYzb) {}
