/*
 * Wraps the host's message in a SOAP call and takes the bank's answer out of its envelope again.
 * BuildWireText hands BuildEnvelope to the shared wrapping helper; on the way back
 * PostRequestRevDataHandle has Unwrap decode the reply before the text is logged and copied to the
 * host.
 */
#include "banks/http/CUfjBank.h"

#include <exception>

#include "banks/http/common/SoapEnvelope.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace Norvabank {

CUfjBank::CUfjBank(int connectType) : HttpFrameFamily(connectType) {}

std::string CUfjBank::BuildEnvelope(const std::string& serviceNamespace, const std::string& message) {
    // Base64 has no markup characters, so the message needs no XML escaping. The namespace is
    // inserted as it stands.
    return std::string("<soapenv:Envelope xmlns:soapenv=\"") + soapenvelope::kEnvelopeNamespace +
           "\" xmlns:ser=\"" + serviceNamespace +
           "\">\r\n<soapenv:Header/>\r\n<soapenv:Body>\r\n<ser:invoke>\r\n<requestXML>" + Base64Encode(message) +
           "</requestXML>\r\n</ser:invoke>\r\n</soapenv:Body>\r\n</soapenv:Envelope>";
}

bool CUfjBank::Unwrap(const std::string& reply, std::string& text, std::string& failure) {
    std::string encoded = GetStringBetween(reply, "<responseXML>", "</responseXML>", false);
    // The bank may break its Base64 into lines.
    std::string compact;
    // For example, QUJD and REVG on two lines become QUJDREVG, which decodes to ABCDEF.
    compact.reserve(encoded.size());
    for (const char c : encoded) {
        if (c != '\r' && c != '\n' && c != ' ') compact += c;
    }
    // The fault text is looked for only when no answer text is left; an element holding just
    // blanks or line ends counts as empty.
    if (compact.empty()) {
        const std::string fault = GetStringBetween(reply, "<faultstring>", "</faultstring>", false);
        failure = fault.empty() ? "银行返回的报文为空" : "银行返回SOAP错误:" + fault;
        return false;
    }
    text = Base64Decode(compact);
    // The input was not empty here, so an empty result is taken as a failed decoding.
    if (text.empty()) {
        failure = "银行返回报文Base64解码失败";
        return false;
    }
    return true;
}

bool CUfjBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    return soapenvelope::WrapMessage(message, BuildEnvelope, wire, errBuf, errLen);
}

bool CUfjBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(httpframe::kReplyCatch), false, [&]() -> bool {
        std::string text;
        std::string failure;
        if (!Unwrap(reply, text, failure)) {
            return Fail(errBuf, errLen, failure);
        }
        WriteLog(LogLine("[PostRequestRevDataHandle]: \r\n", text));
        if (out) *out = CopyToHostBuffer(text);
        return true;
    });
}

}  // namespace Norvabank
