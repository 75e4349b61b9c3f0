/*
 * Prepares each request of the adapter in two steps: the thread's parameters are adjusted, then
 * the message is signed if asked for and handed to the base class. The signature is fetched over a
 * separate connection and covers the message as it was before the signature went in. A failure at
 * any point returns false before the base class sees the message.
 */
#include "core/CStdBank.h"

#include <string>

#include "channels/CHttpConnectEx.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

namespace {

const char* const kConfigOpen = "<CONFIG>";
const char* const kConfigClose = "</CONFIG>";
const char* const kEmptySignature = "签名失败，签名数据为空！";

// For failures found in this file's own checks, where errBuf is still to be filled; after a failed
// SignData only the log line is added.
bool SignFailed(char* errBuf, int errLen, const std::string& reason) {
    SetErrorText(errBuf, errLen, reason);
    WriteLog("签名失败!");
    return false;
}

}  // namespace

CStdBank::CStdBank(int connectType) : CBaseBank(connectType) {}

QVProperty CStdBank::PreRequestParmHandle() {
    // Written into the thread's own parameters, so later readers on this thread see it too;
    // without a context there is nothing to change.
    if (CThreadContext* context = ThreadContextMap::FindCurrent()) {
        context->parameters.Set("CMDSTR", context->parameters.Get("URLPRM"));
    }
    return ThreadContextMap::ParametersOrEmpty();
}

bool CStdBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // Signing works on a copy, so the caller's message stays unsigned.
    std::string copy = message;
    if (ThreadContextMap::ParametersOrEmpty().Get("ISSIGN") == "true") {
        const std::size_t open = copy.find(kConfigOpen);
        const std::size_t close = copy.find(kConfigClose);
        const std::size_t contentStart = open + std::char_traits<char>::length(kConfigOpen);
        // "<CONFIG></CONFIG>" passes, with contentStart and close both 8. A closing tag ahead of
        // the opening one is refused, since the length close - contentStart would wrap round.
        if (open == std::string::npos || close == std::string::npos || close < contentStart) {
            return SignFailed(errBuf, errLen, "签名失败，报文缺少<CONFIG>节点");
        }
        const std::string encoded = copy.substr(contentStart, close - contentStart);
        const std::string content = Base64Decode(encoded);
        // An empty element is allowed and then holds the signature item alone.
        if (!encoded.empty() && content.empty()) {
            return SignFailed(errBuf, errLen, "签名失败，CONFIG内容不是有效的Base64");
        }
        std::string signature;
        if (!SignData(copy, signature, errBuf, errLen)) {
            WriteLog("签名失败!");
            return false;
        }
        // With content "A=1" and signature "XY" the element becomes the Base64 form of "SIGNDA=XY
        // ;A=1".
        copy = copy.substr(0, contentStart) + Base64Encode("SIGNDA=" + signature + " ;" + content) + copy.substr(close);
    }
    if (!CBaseBank::PreRequestSendDataHandle(copy, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", copy));
    return true;
}

bool CStdBank::SignData(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    // A local copy: the signing server's address replaces the bank's here only, and the thread's
    // parameters keep theirs for the request itself.
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    params.Set("SERVIP", params.Get("SIGNIP"));
    params.Set("SENDPT", params.Get("SIGNPT"));
    params.Set("CTNTYP", params.Get("SIGNCT"));
    // A connector of its own, whatever NEWCOM chose for the bank.
    CHttpConnectEx signer;
    if (!signer.SetParam(params, errBuf, errLen)) return false;
    signer.SetSendData(data);
    WriteLog("待签名数据：" + data);
    std::string answer;
    if (signer.Send(answer, errBuf, errLen) != 0) return false;
    WriteLog("签名返回：" + answer);
    const std::string label = params.Get("SIGNLB");
    // The closing tag is derived from the label: "<SIGN>" gives "</SIGN>", so the answer
    // "<SIGN>abc</SIGN>" yields "abc".
    const std::string name = GetStringBetween(label, "<", ">", false);
    signature = GetStringBetween(answer, label, "</" + name + ">", false);
    if (signature.empty()) {
        WriteLog(kEmptySignature);
        return Fail(errBuf, errLen, kEmptySignature);
    }
    return true;
}
