/*
 * Builds the address and the form body of a request from fields of the stored host message.
 * PreRequestParmHandle extends the configured path with URLPARAM, and BuildWireText sends the data
 * with the signature the host supplied, so nothing is signed here. Both read GetRequestMessage,
 * which must be set before they run.
 */
#include "banks/http/CBeaBank.h"

#include "banks/http/common/QueryValue.h"
#include "banks/http/common/SaveLogin.h"
#include "core/KpxData.h"
#include "foundation/Encoding.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

CBeaBank::CBeaBank(int connectType) : HttpFrameFamily(connectType) {}

int CBeaBank::Login(const char* loginText, char* errBuf, int errLen) {
    return CheckAndSaveLogin(loginText, 1, errBuf, errLen);
}

int CBeaBank::CheckAndSaveLogin(const char* loginText, int /*loginKind*/, char* errBuf, int errLen) {
    return httpframe::SaveLogin(*this, httpframe::kCheckThenSaveEytPwd, loginText, errBuf, errLen);
}

QVProperty CBeaBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::RequiredParameters();
    const std::string message = GetRequestMessage();
    if (message.empty()) return params;
    const std::string url = KpxField(message, "URLPARAM");
    if (url.empty()) throw TException("请求数据中无URL参数数据");
    httpframe::CheckQueryText("URLPARAM", url);
    // The addition goes into a local copy, so the thread's CMDSTR does not grow from request to
    // request.
    params.Set("CMDSTR", params.Get("CMDSTR") + url);
    return params;
}

bool CBeaBank::BuildWireText(const std::string& /*message*/, std::string& wire, char* /*errBuf*/, int /*errLen*/) {
    const std::string current = GetRequestMessage();
    std::string reqData = KpxField(current, "reqData");
    std::string signData = KpxField(current, "signData");
    if (reqData.empty() || signData.empty()) throw TException("请求报文中无原始请求数据或签名数据");
    // Converted before UrlEncode, because the escapes have to stand for the UTF-8 bytes.
    AnsiToUtf8(reqData);
    AnsiToUtf8(signData);
    // Form encoding: the bank reads a blank as "+".
    wire = "&reqData=" + UrlEncode(reqData) + "&signData=" + UrlEncode(signData);
    return true;
}

}  // namespace Norvabank
