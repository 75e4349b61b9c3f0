/*
 * Has a signing server sign the outgoing message and puts the signature where the body content
 * was, before the base class takes the text over. SignBody reports trouble by throwing, and the
 * pre-send hook turns that into an error text and false.
 */
#include "banks/http/CCqbBank.h"

#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/InfosecSignExchange.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

InfosecSettings CqbSettings(const QVProperty& params) {
    InfosecSettings settings;
    settings.host = params.Get("SERVIP");
    settings.port = params.Get("SIGNPT");
    settings.receiveTimeoutMs = InfosecTimeoutMillis(params.Get("TIMOUT"));
    settings.bodyForm = InfosecBodyForm::kElement;
    settings.bodyElement = "body";
    // Each of these four texts ends with an open bracket and textEnd holds the closing one, so the
    // pair must be changed together.
    settings.socketText = "创建网络环境失败(socket)[";
    settings.connectText = " 和签名服务器建立连接失败(connect)[";
    settings.sendText = "发送数据到签名服务器失败(send)[";
    settings.receiveText = "从签名服务器接收数据失败(recv)[";
    settings.textEnd = "]";
    settings.resultText = " 签名结果错误:";
    return settings;
}

}  // namespace

CCqbBank::CCqbBank(int connectType) : CBaseBank(connectType) {}

std::string CCqbBank::SignBody(const std::string& message) {
    const QVProperty params = ThreadContextMap::RequiredParameters();
    const std::string inner = GetStringBetween(message, "<body>", "</body>", false);
    // An empty body has nothing to sign and no place for the signature.
    if (Trim(inner).empty()) throw TException(MissingSignPlaceText("<body>"));
    // The signer gets the whole message; bodyElement in the settings names the element concerned.
    const std::string signature = InfosecSign(message, CqbSettings(params));
    if (signature.empty()) throw TException(kEmptySignatureText);
    // The untrimmed content is replaced, so line breaks around it go too:
    // "<body>\r\n<a/>\r\n</body>" becomes "<body><signature>S</signature></body>".
    return ReplaceAll(message, inner, "<signature>" + signature + "</signature>");
}

bool CCqbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("签名失败 "), false, [&]() -> bool {
        // The signed text is a local copy handed on through the base call; the caller's message
        // keeps its unsigned form.
        std::string wire = SignBody(message);
        if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
        WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", wire));
        return true;
    });
}
