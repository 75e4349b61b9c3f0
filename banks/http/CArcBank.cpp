#include "banks/http/CArcBank.h"

#include <exception>

#include "banks/http/common/HttpFrame.h"
#include "banks/http/common/QueryValue.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/TException.h"

namespace {
constexpr int kPreErrorSize = 260;
constexpr int kPostErrorSize = 256;
}  // namespace

CArcBank::CArcBank(int connectType) : CBaseBank(connectType) {}

QVProperty CArcBank::BuildQueryUrl(const std::string& trsCode) {
    QVProperty params = httpframe::ThreadParameters();
    const bool payment = trsCode == "PAYINNER" || trsCode == "PAYCROSS";
    params.Set("CMDSTR", params.Get("URLPRM") + "userPassword=" + httpframe::EncodeQueryValue(params.Get("LGNPWD")) +
                             (payment ? "&SIGDATA=1" : "&SIGDATA=0"));
    return params;
}

int CArcBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    std::string messageText = message ? message : "";
    const std::string headerText = header ? header : "";
    try {
        NeedSleep(messageText, errBuf, errLen);
        WriteLog("[Request]: " + headerText + "\r\n" + messageText);
        SetRequestMessage(messageText);
        const QVProperty params = BuildQueryUrl(QVProperty(headerText).Get("TRSCOD"));

        char preError[kPreErrorSize] = {0};
        if (!PreRequestSendDataHandle(messageText, preError, sizeof preError)) {
            SetErrorText(errBuf, errLen, "预处理业务报文失败:", preError);
            return 1;
        }
        if (!SetConnectParam(params, errBuf, errLen)) return 1;
        CBaseConnect* connect = GetConnect();
        if (!connect) throw TException("通讯对象为空");
        std::string reply;
        const int sendResult = connect->Send(reply, errBuf, errLen);
        WriteLog("[Response]: \r\n" + reply);
        if (sendResult != 0) return sendResult;
        char postError[kPostErrorSize] = {0};
        if (!PostRequestRevDataHandle(reply, out, postError, sizeof postError)) {
            SetErrorText(errBuf, errLen, "返回业务报文处理失败,原因： ", postError);
            return 1;
        }
        return 0;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, "发送到对方银行失败,原因:", e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, "发送到对方银行失败,原因:", e.what());
    }
    return 1;
}
