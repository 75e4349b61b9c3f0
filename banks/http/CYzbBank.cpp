/*
 * Hands UrlPasswordFamily a settings object built at compile time; the class overrides nothing, so
 * the family carries out the whole exchange.
 */
#include "banks/http/CYzbBank.h"

namespace {
constexpr UrlPasswordVariant kYzb = [] {
    UrlPasswordVariant v;
    v.url = "{type}?userPassword={pwd}&SIGDATA={value}";
    v.typeTag = "BUSTYP";
    v.source = UrlValueSource::kXmlPaths;
    v.xmlRoot = "Root";
    v.cut = UrlBodyCut::kXmlNode;
    v.declaration = "<?xml version=\"1.0\" encoding = \"GBK\"?>";
    return v;
}();
}  // namespace

CYzbBank::CYzbBank(int connectType) : UrlPasswordFamily(connectType, kYzb) {}
