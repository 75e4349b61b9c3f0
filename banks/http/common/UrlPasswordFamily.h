#pragma once
// Banks whose HTTP interface takes the business type, the enterprise's password and a
// signature flag in the URL and the business XML in the body, as in
//   CMDSTR + type + ".do?userPassword=" + LGNPWD + "&SIGDATA=" + flag
// with the password and the flag percent-encoded and the type checked as a path piece; the
// body is the message without its <KPXDATA> block. The members differ in where the pieces
// come from, the URL's shape, the checks and how the block is cut: each is a row of
// UrlPasswordVariant.
#include <string>

#include "banks/http/common/HttpFrameFamily.h"

// Where the business type and the second value are read.
enum class UrlValueSource {
    kKpxData,     // KpxField over the whole message
    kInsideBlock, // the <KPXDATA> block must be there; the values are read inside it
    kXmlPaths,    // the loaded message's xmlRoot + "/KPXDATA/" + tag
};

// How the body is made from the message.
enum class UrlBodyCut {
    kBlockRequired,       // the block cut; none: the bad-message text, nothing sent
    kBlockRequiredThrows, // the block cut; none throws "KPX后台请求报文XML格式有误!"
    kBlockIfAny,          // the block cut when there is one, else the message as it is
    kFirstTagToFirstEnd,  // the first "<KPXDATA>" through the first "</KPXDATA>"; nothing when the end comes first
    kKept,                // the message as it is
    kXmlNode,             // xmlRoot + "/KPXDATA" removed from the document, written behind declaration
};

namespace urlpassword {
// The model's URL.
inline constexpr const char* kDoUrl = "{type}.do?userPassword={pwd}&SIGDATA={value}";
}  // namespace urlpassword

struct UrlPasswordVariant {  // the defaults are the members' common case
    // The URL behind CMDSTR: "{type}" the business type (a path piece), "{pwd}" LGNPWD and
    // "{value}" the second value, both encoded, "{query}" the second value as a query text the
    // host wrote. Null: the base rule (CMDSTR and the KPXDATA URLPARAM).
    const char* url = urlpassword::kDoUrl;
    const char* typeTag = "BUSETYPE";   // BUSETYPE, BUSTYP or URLPARAM; null: no type
    const char* valueTag = "SIGNFLAG";  // SIGNFLAG or URLPARAM
    UrlValueSource source = UrlValueSource::kKpxData;
    const char* xmlRoot = nullptr;  // kXmlPaths and kXmlNode: "Message" or "Root"
    // Refusals before the URL is built, in this order; null: not checked.
    const char* emptyMessage = nullptr;
    const char* missingType = nullptr;
    const char* missingValue = nullptr;
    const char* missingParams = nullptr;  // the thread's CMDSTR or LGNPWD is empty
    UrlBodyCut cut = UrlBodyCut::kBlockRequired;
    const char* declaration = nullptr;  // kXmlNode: the line in front of the document
    bool logFromUtf8 = false;           // the logged copy goes from UTF-8 to the ANSI code page
    HttpFrameFamily::FrameTexts texts = HttpFrameFamily::kStandardTexts;
};

namespace urlpassword {
// The refusals of the members that require every piece.
inline constexpr const char* kEmptyMessage = "请求报文为空！";
inline constexpr const char* kNoBusetype = "获取请求报文中<BUSETYPE>结果为空！";
inline constexpr const char* kNoSignflag = "获取请求报文中<SIGNFLAG>结果为空！";
inline constexpr HttpFrameFamily::FrameTexts kNoBlankTexts = [] {
    HttpFrameFamily::FrameTexts v;
    v.logPrefix = "[PreRequestSendDataHandle]:\r\n";
    return v;
}();
}  // namespace urlpassword

class UrlPasswordFamily : public HttpFrameFamily {
protected:
    UrlPasswordFamily(int connectType, const UrlPasswordVariant& variant);

    QVProperty PreRequestParmHandle() override;
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
    void ConvertLoggedText(std::string& text) const override;

private:
    const UrlPasswordVariant& m_variant;
};

namespace httpframe {
// CMDSTR + the variant's URL for message and the thread's parameters params; throws
// TException with the variant's refusal or the piece check's text.
std::string BuildPasswordUrl(const UrlPasswordVariant& variant, const std::string& message, const QVProperty& params);
}  // namespace httpframe
