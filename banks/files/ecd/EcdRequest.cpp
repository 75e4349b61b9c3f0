// The draft adapter's request: the host's message is the send flag and the ECDS text; the
// participant's signature is filled in where PtcptSgntr names an element, and the host is
// answered at once with FEPECDPGK (the business answer comes later as a notice).
#include <algorithm>
#include <cstdio>
#include <exception>

#include "banks/files/ecd/CEcdBank.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/StringUtils.h"
#include "security/CMd5.h"

namespace {

constexpr std::size_t kHeadLength = 200;
// The length field takes bytes 149 to 156 and the digest bytes 157 to 188, both inside the
// 200-byte head.
constexpr std::size_t kLengthOffset = 149;
constexpr std::size_t kDigestOffset = 157;
// The signing texts are cut as for a buffer of this size.
constexpr int kSignTextLength = 200;
constexpr int kAnswerTextLength = 256;

const char kMarkerOpen[] = "<PtcptSgntr>";
const char kMarkerClose[] = "</PtcptSgntr>";

bool SignThroughService(void* context, const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return static_cast<CEcdBank*>(context)->SignBySignService(data, signature, errBuf, errLen);
}

}  // namespace

// The text between the PtcptSgntr tags names the element to sign: with Body there, the element
// Body is signed and the signature takes the place of that word. text is assigned only at the very
// end, so a failure leaves the caller's copy as it was.
bool CEcdBank::SignEcdsText(std::string& text, Signer sign, void* context, char* errBuf, int errLen) {
    const std::size_t markerStart = text.find(kMarkerOpen);
    const std::size_t markerEnd = text.find(kMarkerClose);
    if (markerStart == std::string::npos || markerEnd == std::string::npos || markerEnd < markerStart) return true;
    // sizeof counts the terminating zero of the array, hence the minus 1.
    const std::size_t nameStart = markerStart + sizeof kMarkerOpen - 1;
    if (markerEnd < nameStart) return true;
    const std::string name = text.substr(nameStart, markerEnd - nameStart);
    const std::string open = "<" + name + ">", close = "</" + name + ">";
    const std::size_t start = text.find(open);
    const std::size_t end = text.find(close);
    // A marker naming no element: sent as the host gave it.
    if (start == std::string::npos || end == std::string::npos || end < start) return true;
    // Both tags belong to the signed data. With start 210, end 250 and a closing tag of 7 bytes,
    // 47 bytes are taken.
    const std::string data = text.substr(start, end + close.size() - start);
    WriteLog("待签名数据:" + data);
    std::string signature;
    if (!sign(context, data, signature, errBuf, std::min(errLen, kSignTextLength))) return false;
    if (signature.empty()) {
        return Fail(errBuf, errLen, "签名失败：签名服务返回的签名为空");
    }
    WriteLog("签名数据:" + signature);
    std::string signedText = text.substr(0, nameStart) + signature + text.substr(markerEnd);
    // A shorter text would make the substr below throw; exactly 200 bytes is allowed and gives an
    // empty body.
    if (signedText.size() < kHeadLength) {
        return Fail(errBuf, errLen, "签名后报文长度不足200字节");
    }
    const std::string body = signedText.substr(kHeadLength);
    // The length field has eight digits. A ninth would be printed by the format but cut off by the
    // replace, giving a wrong length.
    if (body.size() > 99999999) {
        return Fail(errBuf, errLen, "报文体长度超过8位数字");
    }
    char length[16];
    std::snprintf(length, sizeof length, "%08zu", body.size());
    // The signature changed the body's size, so length and digest are set only now. A body of 1234
    // bytes gives 00001234. The digest covers the body alone, so filling in the head does not
    // alter it.
    signedText.replace(kLengthOffset, 8, length, 8);
    signedText.replace(kDigestOffset, 32, CMd5(body).ToString());
    WriteLog("最终发送数据:" + signedText);
    text = signedText;
    return true;
}

int CEcdBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("发送到对方银行失败,原因:"), 1,
                   [&]() -> int { return SendSignedMessage(header, message, out, errBuf, errLen); });
}

// The first character of the host's message is the send flag and the rest is the text. Signing
// comes before sending, and a signing failure returns 1 with nothing sent.
int CEcdBank::SendSignedMessage(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    if (out) *out = nullptr;
    const std::string host = message ? message : "";
    WriteLog("[Request]: " + std::string(header ? header : "") + "\r\n" + host);
    const std::string flag = host.substr(0, 1);
    // An empty message gives an empty flag and is refused here, which keeps the substr(1) below
    // from throwing.
    if (flag != "0" && flag != "1") {
        return FailCode(errBuf, errLen, "发送标志非法，应为0或1");
    }
    std::string text = host.substr(1);
    if (!SignEcdsText(text, SignThroughService, this, errBuf, errLen)) return 1;
    std::string reply;
    int result = SendMQMessage(flag, text, reply, errBuf, errLen);
    // Result 2 is still answered: the host gets 0 from this call and finds the 2 and its error
    // text inside the XML.
    if (result != 0 && result != 2) return 1;
    char local[kAnswerTextLength] = {0};
    const std::string sendText = result == 0 ? std::string() : std::string(errBuf ? errBuf : "");
    if (!out || !BuildAnswer(&result, sendText, out, local, sizeof local)) {
        SetErrorText(errBuf, errLen, std::string("返回业务报文处理失败,原因： ") + local);
        // 2 tells a failure to hand over the answer, after the send step, apart from the earlier
        // failures that return 1.
        return 2;
    }
    return 0;
}

// out must not be null, which the caller tests first; a null result counts as code 1. Code 2 with
// the text a<b gives ERRMSG a&lt;b and RETCOD 2, while code 0 leaves ERRMSG empty.
bool CEcdBank::BuildAnswer(int* result, const std::string& errText, char** out, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("返回业务报文处理失败,原因： "), false, [&]() -> bool {
        const int code = result ? *result : 1;
        // The answer is XML: the failure text must not break it.
        const std::string answer = std::string("<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>") +
                                   "\r\n<FEPECDPGK>" + "\r\n    <INFO>" + "\r\n        <ERRMSG>" +
                                   (code != 0 ? XmlEscapeText(errText) : std::string()) + "</ERRMSG>" +
                                   "\r\n        <RETCOD>" + std::to_string(code) + "</RETCOD>" + "\r\n    </INFO>" +
                                   "\r\n</FEPECDPGK>";
        *out = CopyToHostBuffer(answer);
        WriteLog(LogLine("[Response]: \r\n", answer));
        return true;
    });
}
