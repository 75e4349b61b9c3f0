/*
 * Takes the Message/KPXDATA block out of the request by way of an XML document, turns the rest
 * into UTF-8 and puts a matching declaration in front. A reply is logged in ANSI and copied to the
 * host unconverted.
 */
#include "banks/http/CFhbBank.h"

#include <exception>

#include "core/KpxData.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVXmlDocument.h"

namespace {
constexpr UrlPasswordVariant kFhb = [] {
    UrlPasswordVariant v;
    v.typeTag = "BUSTYP";
    v.cut = UrlBodyCut::kKept;
    return v;
}();
}  // namespace

CFhbBank::CFhbBank(int connectType) : UrlPasswordFamily(connectType, kFhb) {}

bool CFhbBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    QVXmlDocument document;
    // An empty message has no document to send.
    if (message.empty() || !document.LoadXmlFile(message, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    // A message without the block goes whole.
    char ignored[256] = {0};
    // The removal gets a buffer of its own, so that a missing block leaves no reason in errBuf
    // while the method goes on to succeed.
    document.RemoveNode(ignored, "Message/KPXDATA", sizeof ignored);
    std::string xml = document.GetXml(errBuf, errLen);
    AnsiToUtf8(xml);
    wire = "<?xml version=\"1.0\" encoding=\"UTF-8\" ?>\r\n" + xml;
    return true;
}

bool CFhbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed(httpframe::kReplyCatch), false, [&]() -> bool {
        // The conversion works on a copy because the reply itself must reach the host unchanged.
        std::string logged = reply;
        Utf8ToAnsi(logged);
        WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", logged));
        // Still UTF-8; an empty answer is handed on too.
        if (out) *out = CopyToHostBuffer(reply);
        return true;
    });
}
