/*
 * Sorts requests by business type before anything is sent. A listed type goes to DownloadReceipt,
 * which fetches the file over its own connector and answers the host directly. Other requests take
 * the base flow, where PreRequestSendDataHandle puts the signing server's text in place of the
 * message.
 */
#include "banks/http/CLsbBank.h"

#include "banks/http/common/HttpSignExchange.h"
#include "channels/CHttpConnect.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {

// content goes in unescaped, so callers pass Base64 or text without markup; when ok is false it is
// ignored.
std::string ReceiptAnswer(bool ok, const std::string& content) {
    if (!ok) return "<KPXDATA>\r\n<RETCOD>1</RETCOD>\r\n<ERRMSG>Download Failed</ERRMSG>\r\n</KPXDATA>";
    return "<KPXDATA>\r\n<RETCOD>0</RETCOD>\r\n<FILCET>" + content + "</FILCET>\r\n</KPXDATA>";
}

}  // namespace

CLsbBank::CLsbBank(int connectType) : CBaseBank(connectType) {}

int CLsbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string msg = message ? message : "";
    if (!IsReceiptRequest(msg)) return CBaseBank::Request(header, message, out, errBuf, errLen);
    WriteLog("[Request]: " + std::string(header ? header : "") + "\r\n" + msg);
    return DownloadReceipt(msg, out, errBuf, errLen);
}

bool CLsbBank::SignData(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kLsbSign, data, signature, errBuf, errLen);
}

bool CLsbBank::IsReceiptRequest(const std::string& message) const {
    const std::string type = KpxField(message, "BUSTYP");
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), type);
}

int CLsbBank::DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen) {
    const std::string url = KpxField(message, "FILURL");
    if (url.empty()) {
        // *out is not written on this path; the host has only the error text.
        return FailCode(errBuf, errLen, "FILURL为空");
    }
    CHttpConnect connector;
    std::string content;
    const bool ok = connector.DownLoadFile(url, std::string(), content, errBuf, errLen);
    if (!ok) WriteLog("下载电子回单失败，错误原因:" + std::string(errBuf && errLen > 0 ? errBuf : ""));
    // Base64 lets binary file bytes stand inside the text answer: the bytes "abc" become "YWJj".
    const std::string answer = ReceiptAnswer(ok, ok ? Base64Encode(content) : std::string());
    WriteLog("[Response]: \r\n" + (ok ? ReceiptAnswer(true, "电子回单内容日志中不显示") : answer));
    if (out) *out = CopyToHostBuffer(answer);
    return ok ? 0 : 1;
}

bool CLsbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (message.empty()) {
        // Offers at most 251 bytes of the buffer: errLen 1024 passes 251, errLen 100 passes 100.
        return Fail(errBuf, errLen < 251 ? errLen : 251, "KPX后台的请求报文格式不正确！");
    }
    // A separate string, so message keeps its unsigned text for the caller.
    std::string signature;
    if (!SignData(message, signature, errBuf, errLen)) {
        WriteLog("签名失败！错误信息：" + std::string(errBuf && errLen > 0 ? errBuf : ""));
        return false;
    }
    // The signer's text, and nothing else, is what the bank gets.
    return CBaseBank::PreRequestSendDataHandle(signature, errBuf, errLen);
}

}  // namespace Norvabank
