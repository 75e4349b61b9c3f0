/*
 * Turns a host message into a form post for the bank's servlet and the bank's form-style reply
 * back into plain text. PreRequestParmHandle puts the path and content type into the thread's
 * parameters. PreRequestSendDataHandle builds the body, with a signature in place of the message
 * for the payment codes. PostRequestRevDataHandle passes the reply through ParseAnswer. Failures
 * travel as TException up to the guarding helpers around the overrides.
 */
#include "banks/http/CIcbBank.h"

#include <new>

#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "banks/http/common/ParsedAnswer.h"
#include "banks/http/common/QueryValue.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVDateTime.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

const char* const kSignedCodes[] = {"PAY", "GROUPPAY", "AGENTPAY", "AGENTDEDUCT", "AGENTDEDUCTCORP"};

struct ErrorCodeText {
    const char* code;
    const char* text;
};
// The code must equal everything after "errorCode=" in the reply; other values are reported as
// they came.
const ErrorCodeText kErrorCodes[] = {
    {"40418", "(银行返回消息)数据错误:[40418]-解析请求数据时出现错误;"},
    {"40422", "(银行返回消息)数据错误:[40422]-读交易名称失败;"},
    {"40426", "(银行返回消息)数据错误:[40426]-银行已处理完毕，返回应答包时出错;"},
};

bool IsSignedCode(const std::string& code) {
    for (const char* signedCode : kSignedCodes) {
        if (code == signedCode) return true;
    }
    return false;
}

// The front's signature; an empty one would send the payment unsigned.
std::string FrontSignature(const std::string& data, const QVProperty& params) {
    // InfosecSign here is the free function of the signing front, called with the row for kIcb.
    const std::string signature = InfosecSign(data, InfosecRow(InfosecMember::kIcb, params));
    if (signature.empty()) throw TException(kEmptySignatureText);
    return signature;
}

}  // namespace

CIcbBank::CIcbBank(int connectType) : CBaseBank(connectType) {}

std::string CIcbBank::BuildServletPath(const std::string& message) {
    return "servlet/com.icbc.inbs.yhzq.NCAPIReqServlet?userID=" +
           httpframe::EncodeQueryValue(TagText(message, "userID")) +
           "&PackageID=" + httpframe::EncodeQueryValue(TagText(message, "PackageID")) +
           "&SendTime=" + QVDateTime().ToString();
}

std::string CIcbBank::BuildFormBody(const std::string& data, const std::string& reqData) {
    return "reqData=" + reqData + "&userID=" + TagText(data, "userID") + "&PackageID=" + TagText(data, "PackageID") +
           "&opName=" + TagText(data, "opName");
}

std::string CIcbBank::ParseAnswer(const std::string& reply) {
    // An error code wins over data: a reply holding both "errorCode=" and "reqData=" throws and
    // its data is not returned.
    const std::size_t error = reply.find("errorCode=");
    if (error != std::string::npos) {
        // The offset 10 is the length of "errorCode=", so "errorCode=40422" leaves "40422", which
        // finds the second table entry.
        const std::string code = reply.substr(error + 10);
        for (const ErrorCodeText& known : kErrorCodes) {
            if (code == known.code) throw TException(known.text);
        }
        throw TException(code);
    }
    const std::size_t data = reply.find("reqData=");
    if (data == std::string::npos) throw TException("数据无效(reqData为空)");
    return reply.substr(data + 8);
}

QVProperty CIcbBank::PreRequestParmHandle() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) throw TException(kNoContextText);
    // Both values are set on the thread's own parameters, so the context must exist before this
    // step and keeps them afterwards.
    context->parameters.Set("CMDSTR", BuildServletPath(GetRequestMessage()));
    context->parameters.Set("CTNTYP", "application/x-www-form-urlencoded");
    return context->parameters;
}

bool CIcbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("签名失败 "), false, [&]() -> bool {
        // The line break is put in front before signing, so the signature covers it, and an
        // unsigned request carries it too.
        const std::string data = "\r\n" + message;
        const std::string reqData =
            IsSignedCode(GetTrsCode()) ? FrontSignature(data, ThreadContextMap::RequiredParameters()) : data;
        // userID, PackageID and opName are read from data, since reqData may by now be a signature
        // without those tags.
        std::string body = BuildFormBody(data, reqData);
        CBaseBank::PreRequestSendDataHandle(body, errBuf, errLen);
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", body));
        return true;
    });
}

// Parsing is handed over as a callable, so what ParseAnswer throws arises inside the helper that
// owns out and errBuf.
bool CIcbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    return httpframe::HandBackParsedAnswer([&] { return ParseAnswer(reply); }, out, errBuf, errLen);
}
