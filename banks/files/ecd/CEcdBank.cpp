/*
 * Prepares the ECD adapter's connections and puts single messages on the queue. Init checks the
 * base set-up, the queue connector and the signing service in that order and stops at the first
 * failure. Sending loads the body into the connector, then the queue parameters, then sends; the
 * parameters come from the calling thread's context, which SetMQParams also updates.
 */
#include "banks/files/ecd/CEcdBank.h"

#include <algorithm>
#include <cstring>

#include "banks/common/BankSteps.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

// The connector's texts go through a buffer of this size.
constexpr int kConnectorTextLength = 256;

}  // namespace

CEcdBank::CEcdBank(int connectType) : CBaseBank(connectType) {}

void CEcdBank::CheckInitParam(const QVProperty& params) {
    if (params.empty()) throw TException("银行接口参数为空,请联系运维人员!");
    // SENDPT is required here: the connection name is built from it.
    static const char* const kRequired[] = {"BNKTYP", "SERVIP", "SENDPT", "QUEMGR", "CHLNAM", "SIGSVR", "SIGNPT"};
    for (const char* key : kRequired) {
        // Trimmed first, so a value of blanks counts as missing; the first such key is the one
        // named in the error.
        if (params.Get(key).Trim().empty()) {
            throw TException(std::string("银行接口参数") + key + "为空,请到交换中心增加!");
        }
    }
}

int CEcdBank::Init(const char* initText, void* hostServiceDll, int hostValue1, int hostValue2, char* errBuf,
                   int errLen) {
    if (CBaseBank::Init(initText, hostServiceDll, hostValue1, hostValue2, errBuf, errLen) != 0) return 1;
    if (!banksteps::InitConnector(GetConnect(), "MQ连接对象初始化失败。", errBuf, errLen)) return 1;
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("签名服务未启动："), 1, [&]() -> int {
        std::string answer;
        CallSignService(answer, "type=Test", errBuf, errLen);
        Utf8ToAnsi(answer);
        // Only the first four characters decide. An answer shorter than that compares unequal and
        // fails Init, with the answer, converted from UTF-8, in the error text.
        if (answer.compare(0, 4, "1111") == 0) return 0;
        return FailCode(errBuf, errLen, "签名服务未启动：" + answer);
    });
}

void CEcdBank::Release() {
    if (CBaseConnect* connect = GetConnect()) connect->Release();
}

void CEcdBank::SetMQParams(QVProperty& out, const std::string& flag) {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) {
        out = QVProperty();
        return;
    }
    // A reference, so SEDQUE and CONNAM stay in the thread's parameters after this call. With
    // SERVIP "mqhost" and SENDPT "1414", CONNAM becomes "mqhost (1414)".
    QVProperty& params = context->parameters;
    if (flag == "1") params.Set("SEDQUE", params.Get("SENDRQ"));
    if (flag == "0") params.Set("SEDQUE", params.Get("SENDNQ"));
    params.Set("CONNAM", params.Get("SERVIP") + " (" + params.Get("SENDPT") + ")");
    out = params;
}

int CEcdBank::SendMQMessage(const std::string& flag, const std::string& body, std::string& reply, char* errBuf,
                            int errLen) {
    // Zeroed so that it reads as an empty string if the connector reports a failure without
    // writing any text.
    char text[kConnectorTextLength] = {0};
    CBaseConnect* connect = GetConnect();
    if (!connect) {
        return FailCode(errBuf, errLen, "MQ连接对象初始化失败。");
    }
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed("发送MQ失败,原因： "), false, [&] {
        connect->SetSendData(flag + body);
        return true;
    })) return 1;
    QVProperty params;
    SetMQParams(params, flag);
    if (!connect->SetParam(params, text, sizeof text)) {
        return FailCode(errBuf, errLen, std::string("设置参数失败:") + text);
    }
    const int result = connect->Send(reply, text, sizeof text);
    if (result != 0) {
        // The connector's own result is passed on here, so callers should test for non-zero and
        // not for 1.
        SetErrorText(errBuf, errLen, std::string("发送MQ失败,原因： ") + text);
        return result;
    }
    return 0;
}
