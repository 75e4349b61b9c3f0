/*
 * Exchanges XML with the bank in UTF-8 while the host's side uses the ANSI code page.
 * PreRequestSendDataHandle guards PrepareBody, which either converts the message and sends it or
 * passes it to SignBody for a signature. Both paths end in the base class's send hook, and replies
 * are converted back before the base class hands them over.
 */
#include "banks/http/CCdbnBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HttpSignExchange.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {
const char* const kDeclaration = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>";
}  // namespace

CCdbnBank::CCdbnBank(int connectType) : CBaseBank(connectType) {}

QVProperty CCdbnBank::PreRequestParmHandle() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    // Changed in the thread's own parameters, so the new CMDSTR remains after the call; URLPRM is
    // left alone because the next request reads it again.
    context->parameters.Set("CMDSTR", context->parameters.Get("URLPRM"));
    return CBaseBank::PreRequestParmHandle();
}

bool CCdbnBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, "处理发送报文错误 ",
                                  [&] { return PrepareBody(message, errBuf, errLen); });
}

bool CCdbnBank::PrepareBody(const std::string& message, char* errBuf, int errLen) {
    // The connector still holds the previous body: an empty message must not send it again.
    if (message.empty()) {
        return Fail(errBuf, errLen, "请求报文为空！");
    }
    QVXmlDocument doc;
    if (!doc.LoadXmlFile(message, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    // Without the "1" the original text goes out, not the parsed document, so only its encoding
    // changes.
    if (doc.GetElementText(errBuf, "/*/KPXDATA/NEDSIG", errLen) != "1") {
        std::string wire = message;
        AnsiToUtf8(wire);
        return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
    }
    doc.RemoveNode(errBuf, "/*/KPXDATA", errLen);
    return SignBody(doc.GetXml(errBuf, errLen), errBuf, errLen);
}

bool CCdbnBank::SignBody(const std::string& unsignedXml, char* errBuf, int errLen) {
    std::string dn;
    // The signature covers the declaration and the XML as it stands before the Signature element
    // is added.
    if (!HttpSign(kCdbnSign, kDeclaration + unsignedXml, dn, errBuf, errLen)) return false;
    // The signer answers in UTF-8; the document takes GBK text and escapes it.
    Utf8ToAnsi(dn);

    QVXmlDocument signedDoc;
    if (!signedDoc.LoadXmlFile(unsignedXml, errBuf, errLen)) return false;
    if (!signedDoc.CreateNodeElement(errBuf, "Signature", "", "/*", errLen)) return false;
    if (!signedDoc.CreateNodeElement(errBuf, "DN", dn, "/*/Signature", errLen)) return false;
    std::string wire = kDeclaration + signedDoc.GetXml(errBuf, errLen);
    // Converted last, once the document has written out its text with the DN inside.
    AnsiToUtf8(wire);
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}

bool CCdbnBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    std::string text = reply;
    Utf8ToAnsi(text);
    return CBaseBank::PostRequestRevDataHandle(text, out, errBuf, errLen);
}
