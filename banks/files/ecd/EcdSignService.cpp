// The signing service of the draft adapter: one form-encoded POST per operation, answered
// with a UTF-8 body whose first four characters are "1111" (done) or "0000" (refused).
#include <algorithm>
#include <memory>

#include "banks/files/ecd/CEcdBank.h"
#include "channels/CHttpConnectEx.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

// The operation's texts fit, with their NUL, into one byte less than the caller's buffer.
int CutLength(int errLen) { return errLen <= 1 ? errLen : errLen - 1; }

// The operations' own texts go through the shortened length, so with a 256-byte buffer
// SetErrorText is told 255. A length of 1, 0 or less is passed on unchanged.
void SetCutText(char* errBuf, int errLen, const std::string& text) { SetErrorText(errBuf, CutLength(errLen), text); }

// An answer shorter than four characters gives an empty code, which matches neither "1111" nor
// "0000". A matched code therefore proves that substr(4) in the callers stays in range.
std::string CodeOf(const std::string& answer) { return answer.size() >= 4 ? answer.substr(0, 4) : std::string(); }

}  // namespace

// Sends one form body and fills reply only after a successful exchange. Each failure writes its
// text to errBuf with the full errLen and then throws TException, so the callers need no result
// check.
void CEcdBank::CallSignService(std::string& reply, const std::string& body, char* errBuf, int errLen) {
    // The four settings below go into this local set: the service's address and port come from
    // SIGSVR and SIGNPT and take the place of SERVIP and SENDPT for this one connection.
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    params.Set("SERVIP", params.Get("SIGSVR"));
    params.Set("SENDPT", params.Get("SIGNPT"));
    params.Set("CMDSTR", "ECDSSignService/Sign");
    params.Set("CTNTYP", "application/x-www-form-urlencoded");
    char text[1024] = {0};
    auto connect = std::make_unique<CHttpConnectEx>();
    if (!connect->SetParam(params, text, sizeof text)) {
        SetErrorText(errBuf, errLen, text);
        throw TException(text);
    }
    connect->SetSendData(body);
    std::string received;
    if (connect->Send(received, text, sizeof text) != 0) {
        SetErrorText(errBuf, errLen, text);
        throw TException(text);
    }
    reply = received;
}

// Returns true and sets signature only on "1111"; on other answers or a throw the caller's
// signature stays as it was.
bool CEcdBank::SignBySignService(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return Guarded(errBuf, CutLength(errLen), ThrownTexts::TExceptionPrefixed("签名失败："), false, [&]() -> bool {
        std::string answer;
        CallSignService(answer, "type=Sign&sign_data=" + UrlEncode(data), errBuf, errLen);
        // The whole answer is converted before it is split, so the signature and the refusal
        // reason are both cut from the converted text.
        Utf8ToAnsi(answer);
        const std::string code = CodeOf(answer);
        if (code == "1111") {
            signature = answer.substr(4);
            return true;
        }
        if (code == "0000") {
            SetCutText(errBuf, errLen, "签名失败，" + answer.substr(4));
        } else {
            SetCutText(errBuf, errLen, "签名结果未知");
        }
        return false;
    });
}

bool CEcdBank::VerifyBySignService(const std::string& data, const std::string& signature, char* errBuf, int errLen) {
    return Guarded(errBuf, CutLength(errLen), ThrownTexts::TExceptionPrefixed("验签失败："), false, [&]() -> bool {
        std::string answer;
        // Both values are encoded because a raw "&" would end a form field early and a raw "+"
        // would be read as a space.
        CallSignService(answer, "type=VerifySign&sign_data=" + UrlEncode(data) + "&signed=" + UrlEncode(signature),
                        errBuf, errLen);
        Utf8ToAnsi(answer);
        const std::string code = CodeOf(answer);
        if (code == "1111") return true;
        if (code == "0000") {
            SetCutText(errBuf, errLen, "验签失败，" + answer.substr(4));
        } else {
            SetCutText(errBuf, errLen, "验签结果未知");
        }
        return false;
    });
}
