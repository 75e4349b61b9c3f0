/*
 * Builds the URL and the body of HTTP requests whose business type, password and flag travel in
 * the URL. A variant row drives both halves: the parameter hook reads the values from the request
 * message, checks them and expands the URL pattern into CMDSTR, while the body hook strips the
 * KPXDATA block in the way the row names. Both start from the same host message, so the URL can
 * use values the body no longer carries. Refusals in the URL half are thrown as TException; the
 * body half either throws or returns false with a text, depending on the cut.
 */
#include "banks/http/common/UrlPasswordFamily.h"

#include "banks/common/KpxDataCut.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

constexpr const char* kStart = "<KPXDATA>";
constexpr const char* kEnd = "</KPXDATA>";

struct UrlValues {
    std::string type;
    std::string value;
};

// Fills the type and the second value from the place the variant names. A null tag leaves its
// value empty, and a value that was not found is not refused here: that is left to the caller's
// missingType and missingValue checks.
UrlValues ReadValues(const UrlPasswordVariant& variant, const std::string& message) {
    UrlValues values;
    switch (variant.source) {
        case UrlValueSource::kKpxData:
            if (variant.typeTag) values.type = KpxField(message, variant.typeTag);
            if (variant.valueTag) values.value = KpxField(message, variant.valueTag);
            break;
        case UrlValueSource::kInsideBlock: {
            const std::string block = KpxDataBlock(message);
            // Unlike the other two sources, this one refuses a message without a block even when
            // the variant sets no refusal texts.
            if (block.empty()) throw TException("PreRequestParmHandle: KPX后台请求报文XML格式有误!");
            if (variant.typeTag) values.type = TagText(block, variant.typeTag);
            if (variant.valueTag) values.value = TagText(block, variant.valueTag);
            break;
        }
        case UrlValueSource::kXmlPaths: {
            // An empty message is not loaded: every value of the empty document is empty.
            QVXmlDocument document;
            // Despite its name, the call is handed the XML text itself, not a path.
            if (!message.empty() && !document.LoadXmlFile(message, nullptr, 0)) throw TException("加载XML数据失败");
            if (message.empty()) break;
            // Error text from the lookups lands here and is dropped, so a failed lookup shows up
            // only through the caller's checks for empty values.
            char ignored[256] = {0};
            const std::string base = std::string(variant.xmlRoot) + "/KPXDATA/";
            if (variant.typeTag) values.type = document.GetElementText(ignored, base + variant.typeTag, sizeof ignored);
            if (variant.valueTag) {
                values.value = document.GetElementText(ignored, base + variant.valueTag, sizeof ignored);
            }
            break;
        }
    }
    return values;
}

void Refuse(const char* text) { throw TException(text); }

// The block from the first start tag through the first end tag, cut wherever it occurs.
std::string CutFirstBlock(const std::string& message) {
    // For "a<KPXDATA>x</KPXDATA>b" start is 1 and end is 11; the block is 11 - 1 + 10 = 20
    // characters long and the result is "ab".
    const std::size_t start = message.find(kStart);
    const std::size_t end = message.find(kEnd);
    // An end tag ahead of the first start tag also counts as no block; without this test the
    // unsigned subtraction below would wrap around.
    if (start == std::string::npos || end == std::string::npos || end < start) return message;
    const std::string block = message.substr(start, end - start + std::string(kEnd).size());
    return ReplaceAll(message, block, "");
}

}  // namespace

namespace httpframe {

// Expands the variant's pattern behind CMDSTR. With CMDSTR "base/", type "PAY", password "p1" and
// flag "1", the default pattern gives "base/PAY.do?userPassword=p1&SIGDATA=1".
std::string BuildPasswordUrl(const UrlPasswordVariant& variant, const std::string& message, const QVProperty& params) {
    // Checked ahead of ReadValues, which can throw a text of its own, so that the variant's
    // wording is the one reported for an empty message.
    if (variant.emptyMessage && message.empty()) Refuse(variant.emptyMessage);
    const UrlValues values = ReadValues(variant, message);
    if (variant.missingType && values.type.empty()) Refuse(variant.missingType);
    if (variant.missingValue && values.value.empty()) Refuse(variant.missingValue);
    if (variant.missingParams && (params.Get("CMDSTR").empty() || params.Get("LGNPWD").empty())) {
        Refuse(variant.missingParams);
    }
    // The type is put into the URL without encoding, so it has to pass this check before the
    // pattern is expanded.
    if (variant.typeTag) CheckPathPiece(variant.typeTag, values.type);

    std::string url = params.Get("CMDSTR");
    const std::string pattern = variant.url;
    // Values are appended to url and the scan runs over pattern alone, so a brace inside a
    // password or flag is never taken for a placeholder.
    for (std::size_t i = 0; i < pattern.size();) {
        // A "{" with no "}" after it gives npos here and is copied as an ordinary character.
        const std::size_t close = pattern[i] == '{' ? pattern.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            url += pattern[i++];
            continue;
        }
        const std::string name = pattern.substr(i + 1, close - i - 1);
        if (name == "type") {
            url += values.type;
        } else if (name == "pwd") {
            url += EncodeQueryValue(params.Get("LGNPWD"));
        } else if (name == "value") {
            url += EncodeQueryValue(values.value);
        } else if (name == "query") {
            // A query text is appended as it stands, since encoding would also change its
            // separators; the check takes the place of the encoding.
            CheckQueryText(variant.valueTag, values.value);
            url += values.value;
        }
        // A placeholder with an unknown name matches no branch and is skipped, adding nothing to
        // the URL.
        i = close + 1;
    }
    return url;
}

}  // namespace httpframe

// The variant is held by reference, so it must outlive the adapter; a temporary must not be
// passed. The base takes its texts from the parameter because m_variant is not yet bound while the
// base is constructed.
UrlPasswordFamily::UrlPasswordFamily(int connectType, const UrlPasswordVariant& variant)
    : HttpFrameFamily(connectType, variant.texts), m_variant(variant) {}

QVProperty UrlPasswordFamily::PreRequestParmHandle() {
    if (!m_variant.url) return HttpFrameFamily::PreRequestParmHandle();
    QVProperty params = ThreadContextMap::RequiredParameters();
    // BuildPasswordUrl reads CMDSTR as the base address before Set replaces it with the finished
    // URL. Running the expansion again on the returned parameters would append the pattern twice.
    params.Set("CMDSTR", httpframe::BuildPasswordUrl(m_variant, GetRequestMessage(), params));
    return params;
}

// Returns true with the body in wire, or false with a text in errBuf; one cut throws instead of
// returning false.
bool UrlPasswordFamily::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    switch (m_variant.cut) {
        case UrlBodyCut::kBlockRequired:
            if (CutKpxDataBlock(message, wire)) return true;
            httpframe::SetBadMessageText(errBuf, errLen);
            return false;
        case UrlBodyCut::kBlockRequiredThrows:
            if (CutKpxDataBlock(message, wire)) return true;
            throw TException("KPX后台请求报文XML格式有误!");
        case UrlBodyCut::kBlockIfAny:
            // A false result means there was no block to cut, which this variant accepts by
            // sending the message unchanged.
            if (!CutKpxDataBlock(message, wire)) wire = message;
            return true;
        case UrlBodyCut::kFirstTagToFirstEnd:
            wire = CutFirstBlock(message);
            return true;
        case UrlBodyCut::kKept:
            wire = message;
            return true;
        case UrlBodyCut::kXmlNode: {
            // An empty message is the declaration alone.
            wire = std::string(m_variant.declaration) + "\r\n";
            if (message.empty()) return true;
            QVXmlDocument document;
            if (!document.LoadXmlFile(message, nullptr, 0)) {
                return Fail(errBuf, errLen, "加载XML数据失败");
            }
            // A message without the node goes whole.
            char ignored[256] = {0};
            document.RemoveNode(ignored, std::string(m_variant.xmlRoot) + "/KPXDATA", sizeof ignored);
            wire += document.GetXml(ignored, sizeof ignored);
            return true;
        }
    }
    // Each enumerator above returns or throws, so this is reached only by a value outside the
    // enumeration.
    return false;
}

void UrlPasswordFamily::ConvertLoggedText(std::string& text) const {
    // The UTF-8 conversion replaces the base class's conversion; the two are not applied one after
    // the other.
    if (m_variant.logFromUtf8) {
        Utf8ToAnsi(text);
    } else {
        HttpFrameFamily::ConvertLoggedText(text);
    }
}
