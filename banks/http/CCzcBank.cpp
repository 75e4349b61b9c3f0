/*
 * Signs an outgoing XML message through the signing server, puts the signature in place of its
 * <signData> element and sets a 20-character frame in front; a reply is handed on only after its
 * signature has been verified. Both directions go through DigestSignedNode, which reads SIGNOD,
 * LABNOD and RESNOD from the calling thread's context, so that thread must have one. What the
 * server signs or verifies is the digest text, not the XML itself.
 */
#include "banks/http/CCzcBank.h"

#include "banks/http/common/HttpSignExchange.h"
#include "core/ParameterPair.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "security/RsaSha.h"
#include "security/SignServerClient.h"

namespace Norvabank {

namespace {

constexpr int kLengthDigits = 8;
constexpr int kUserWidth = 12;

}  // namespace

// The length counts the message alone, without these 20 characters. A message of 1234 bytes with
// user name "AB12" gives "00001234" followed by "AB12" and eight blanks.
std::string CzcFrame(const std::string& message) {
    const std::string length = std::to_string(message.size());
    // 100000000 bytes would need nine digits and push the user name out of its column, so it is
    // refused.
    if (length.size() > static_cast<std::size_t>(kLengthDigits)) throw TException("发送报文过长！");
    const std::string user = GetStringBetween(message, "<userName>", "</userName>", false);
    if (user.size() > static_cast<std::size_t>(kUserWidth)) throw TException("企业机构标识过长！");
    return PadString(length, kLengthDigits, '0', false) + PadString(user, kUserWidth, ' ', true);
}

CCzcBank::CCzcBank(int connectType) : CBaseBank(connectType) {}

bool CCzcBank::DigestSignedNode(const std::string& message, std::string& digest, char* errBuf, int errLen) {
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) {
        return Fail(errBuf, errLen, kNoContextText);
    }
    const QVProperty& params = context->parameters;
    std::string start;
    std::string end;
    if (!SplitPair(params.Get("SIGNOD"), start, end)) {
        return Fail(errBuf, errLen, "SIGNOD参数格式不正确！");
    }
    // With LABNOD "true" the start and end labels are digested too, otherwise only the text
    // between them.
    const std::string part = GetStringBetween(message, start, end, params.Get("LABNOD") == "true");
    std::string resultStart;
    std::string resultEnd;
    // The pair is split here only to check it; the send path splits RESNOD again and relies on
    // this refusal.
    if (!SplitPair(params.Get("RESNOD"), resultStart, resultEnd)) {
        return Fail(errBuf, errLen, "RESNOD参数格式不正确！");
    }
    if (!Sha1Digest(part, digest, true)) {
        return Fail(errBuf, errLen, "签名失败！原因：计算SHA1值错误！");
    }
    return true;
}

bool CCzcBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string digest;
    if (!DigestSignedNode(message, digest, errBuf, errLen)) return false;
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    std::string signature;
    if (!CallSignServer(kSignServerSign, digest, signature, params, errBuf, errLen)) return false;
    if (signature.empty()) {
        return Fail(errBuf, errLen, kEmptySignatureText);
    }
    // Taken with its tags, so that the replacement below swaps the whole element for the RESNOD
    // pair around the signature.
    const std::string element = GetStringBetween(message, "<signData>", "</signData>", true);
    if (element.empty()) {
        return Fail(errBuf, errLen, "请求报文格式错误！");
    }
    std::string resultStart;
    std::string resultEnd;
    SplitPair(params.Get("RESNOD"), resultStart, resultEnd);  // checked by DigestSignedNode
    const std::string signedText = ReplaceAll(message, element, resultStart + signature + resultEnd);
    std::string frame;
    // CzcFrame throws when a field is too long; the guard turns that into false with the
    // exception's text in errBuf. The frame is built from signedText because the signature changes
    // the length.
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        frame = CzcFrame(signedText);
        return true;
    })) return false;
    std::string wire = frame + signedText;
    // Only this copy is converted for the log; the wire text keeps its encoding and so the byte
    // length stated in its frame.
    std::string logCopy = wire;
    Utf8ToAnsi(logCopy);
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", logCopy));
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}

bool CCzcBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    std::string digest;
    if (!DigestSignedNode(reply, digest, errBuf, errLen)) return false;
    // Taken without its tags here, since the server needs the bare signature to verify.
    std::string signature = GetStringBetween(reply, "<signData>", "</signData>", false);
    if (signature.empty()) {
        return Fail(errBuf, errLen, "银行返回报文签名内容为空！");
    }
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    if (!CallSignServer(kSignServerVerify, digest, signature, params, errBuf, errLen)) return false;
    return CBaseBank::PostRequestRevDataHandle(reply, out, errBuf, errLen);
}

}  // namespace Norvabank
