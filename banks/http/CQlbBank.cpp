/*
 * Replaces the whole outgoing message with a type tag and a signature. The signature is fetched
 * first, and only then does the base hook get the new text, so a failed signing sends nothing.
 */
#include "banks/http/CQlbBank.h"

#include <algorithm>

#include "banks/http/common/HttpSignExchange.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"

namespace Norvabank {

namespace {
constexpr int kTextMax = 250;
}  // namespace

CQlbBank::CQlbBank(int connectType) : CBaseBank(connectType) {}

bool CQlbBank::SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kQlbSign, data, signature, errBuf, errLen);
}

bool CQlbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    const std::string data = KpxField(message, "SIGNDATA");
    if (data.empty()) {
        // Caps the length given to Fail at 251: an errLen of 1024 becomes 251, an errLen of 100
        // stays 100.
        return Fail(errBuf, std::min(errLen, kTextMax + 1), "KPX后台的请求报文格式不正确!");
    }
    std::string signature;
    if (!SignByHttpServer(data, signature, errBuf, errLen)) {
        WriteLog(std::string("签名失败！错误信息：") + errBuf);
        return false;
    }
    // The signing server's answer carries the signed data: nothing else of the message goes.
    std::string wire = KpxField(message, "BUSSTYPE") + "|#" + signature;
    // The base hook takes wire by reference, so the log line below shows the text as that hook
    // left it.
    if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", wire));
    return true;
}

}  // namespace Norvabank
