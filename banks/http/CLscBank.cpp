/*
 * Turns a host message into the wire form with a signed body and a matching length field.
 * PreRequestSendDataHandle signs a copy of the message first and calls LscWireText after, because
 * the signature changes the body's size. Sign supplies the socket exchange, using the current
 * thread's parameters.
 */
#include "banks/http/CLscBank.h"

#include "banks/http/common/SocketSignRows.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {

namespace {
constexpr std::size_t kHeadFields = 48;
constexpr std::size_t kHeadLength = 56;
constexpr std::size_t kBodyLimit = 100000000;  // eight digits
}  // namespace

bool LscWireText(const std::string& signedText, std::string& wire, char* errBuf, int errLen) {
    // Exactly 56 characters is a head without a body and is refused too; the subtraction below
    // relies on this check.
    if (signedText.size() <= kHeadLength) {
        return Fail(errBuf, errLen, "交换中心请求报文格式不正确");
    }
    // The longest body let through is 99999999 bytes, so the padding count below never drops under
    // zero.
    if (signedText.size() - kHeadLength >= kBodyLimit) {
        return Fail(errBuf, errLen, "交换中心请求报文过长");
    }
    const std::string body = signedText.substr(kHeadLength);
    std::string length = std::to_string(body.size());
    // A body of 1234 bytes gives "00001234".
    length.insert(0, 8 - length.size(), '0');
    wire = signedText.substr(0, kHeadFields) + length + body;
    return true;
}

CLscBank::CLscBank(int connectType) : CBaseBank(connectType) {}

bool CLscBank::Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) {
        return Fail(errBuf, errLen, kNoContextText);
    }
    return SignAtSocketServer(data, signature, context->parameters, errBuf, errLen, LscSocketSign());
}

bool CLscBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string signedText = message;
    if (!SignMessageNode(signedText, errBuf, errLen)) return false;
    std::string wire;
    if (!LscWireText(signedText, wire, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", wire));
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}

}  // namespace Norvabank
