/*
 * Builds a fixed variant at compile time and hands it to UrlPasswordFamily, which does the work;
 * fields not set here keep their defaults.
 */
#include "banks/http/CSdnBank.h"

namespace {
constexpr UrlPasswordVariant kSdn = [] {
    UrlPasswordVariant v;
    v.typeTag = "BUSTYP";
    v.source = UrlValueSource::kXmlPaths;
    v.xmlRoot = "Message";
    v.cut = UrlBodyCut::kXmlNode;
    v.declaration = "<?xml version=\"1.0\" encoding=\"GBK\"?>";
    return v;
}();
}  // namespace

CSdnBank::CSdnBank(int connectType) : UrlPasswordFamily(connectType, kSdn) {}
