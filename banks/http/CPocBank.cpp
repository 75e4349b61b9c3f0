/*
 * Carries the host's message to the bank inside a SOAP call and takes the plain text out of the
 * answer. BuildWireText wraps the message on the way out, SetConnectParam adds the SOAP action
 * header, and PostRequestRevDataHandle unwraps the reply before the base class hands it on.
 */
#include "banks/http/CPocBank.h"

#include "banks/http/common/HookTexts.h"
#include "banks/http/common/HttpFrameFamily.h"
#include "banks/http/common/OwnHeader.h"
#include "banks/http/common/SoapEnvelope.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace {

constexpr HttpFrameFamily::FrameTexts kPocTexts = [] {
    HttpFrameFamily::FrameTexts v;
    // The other frame texts keep their defaults.
    v.convertLog = true;
    return v;
}();

}  // namespace

CPocBank::CPocBank(int connectType) : HttpFrameFamily(connectType, kPocTexts) {}

std::string CPocBank::BuildEnvelope(const std::string& serviceNamespace, const std::string& message) {
    // A "]]>" of the message would end the section early and put the rest outside it.
    return std::string("<soapenv:Envelope xmlns:soapenv=\"") + soapenvelope::kEnvelopeNamespace +
           "\" xmlns:web=\"" + serviceNamespace +
           "\"><soapenv:Header/><soapenv:Body><web:doBusi><web:requestXML><![CDATA[" +
           ReplaceAll(message, "]]>", "]]]]><![CDATA[>") +
           "]]></web:requestXML></web:doBusi></soapenv:Body></soapenv:Envelope>";
}

std::string CPocBank::Unwrap(const std::string& reply) {
    std::string text = GetStringBetween(reply, "<ns:return>", "</ns:return>", false);
    // Markers are removed before the entities are undone. An escaped "]]&gt;" in the content
    // therefore turns into "]]>" afterwards and survives.
    text = ReplaceAll(text, "<![CDATA[", "");
    text = ReplaceAll(text, "]]>", "");
    text = ReplaceAll(text, "&lt;", "<");
    text = ReplaceAll(text, "&gt;", ">");
    text = ReplaceAll(text, "&#xd;", "\r");
    return ReplaceAll(text, "&#xa;", "\n");
}

bool CPocBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    if (message.empty()) throw TException(httpframe::kBadMessageText);
    // BuildEnvelope is passed as a function and receives the service namespace as its first
    // argument.
    return soapenvelope::WrapMessage(message, BuildEnvelope, wire, errBuf, errLen);
}

bool CPocBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    const std::string text = Unwrap(reply);
    // Converted for the log in a copy; the host gets the text in the encoding the bank used.
    std::string logged = text;
    ConvertResponseLogText(logged);
    WriteLog("[PostRequestRevDataHandle]: \r\n" + logged);
    return CBaseBank::PostRequestRevDataHandle(text, out, errBuf, errLen);
}

bool CPocBank::SetConnectParam(const QVProperty& params, char* errBuf, int errLen) {
    return CBaseBank::SetConnectParam(httpframe::WithOwnHeader(params, "SOAPAction: \"urn:anonOutInOp\""), errBuf,
                                      errLen);
}
