// Signing one part of an outgoing message and writing the signature into another part, both
// named by the thread's parameters.
#include <string>

#include "core/CBaseBank.h"
#include "core/ParameterPair.h"
#include "foundation/ErrorText.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

bool CBaseBank::SignMessageNode(std::string& message, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    std::string signStart;
    std::string signEnd;
    if (!SplitPair(params.Get("SIGNOD"), signStart, signEnd)) {
        return Fail(errBuf, errLen, "SIGNOD参数格式不正确！");
    }
    // Checked before signing, so that a bad parameter costs no signing call.
    std::string resultStart;
    std::string resultEnd;
    if (!SplitPair(params.Get("RESNOD"), resultStart, resultEnd)) {
        return Fail(errBuf, errLen, "RESNOD参数格式不正确！");
    }
    const std::string name = GetStringBetween(resultStart, "<", ">", false);
    std::string placeholder = "<" + name + "/>";
    if (name.empty() || message.find(placeholder) == std::string::npos) placeholder = resultStart + resultEnd;
    // Never send the message without its signature.
    if (message.find(placeholder) == std::string::npos) {
        return Fail(errBuf, errLen, "签名位置" + resultStart + "不存在");
    }

    const std::string data = GetStringBetween(message, signStart, signEnd, params.Get("LABNOD") == "true");
    std::string signature;
    if (!Sign(data, signature, errBuf, errLen)) return false;
    if (signature.empty()) {
        return Fail(errBuf, errLen, "签名失败，签名数据为空！");
    }
    message = ReplaceAll(message, placeholder, resultStart + signature + resultEnd);
    return true;
}
