/*
 * Serves two channels over one connector, the business channel and the draft channel, and chooses
 * between them anew for each request. IsEcdRequest makes the choice from the stored request;
 * PreRequestParmHandle then sets the address and installs the matching receive strategy, which has
 * to happen before the answer is read. The send and reply hooks ask the same question, so head,
 * address and strategy agree. Login tests the draft front end first when its settings are given.
 */
#include "banks/socket/CCzbBank.h"

#include <exception>
#include <vector>

#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/common/LoginCheck.h"
#include "banks/socket/common/EightDigitHead.h"
#include "banks/socket/common/LengthHead.h"
#include "banks/socket/common/SocketSetup.h"
#include "channels/CSocketConnect.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {
namespace {
// The login check of the draft channel.
constexpr logincheck::Variant kLoginCheck = [] {
    logincheck::Variant v;
    v.bankType = logincheck::BankTypeFrom::kLoginText;
    v.catchesEveryStep = false;
    v.logsExchangeFailure = true;
    v.refusal = "电票功能-登录校验失败：";
    v.refusalLogsErrBuf = true;
    return v;
}();
// The business answer: CLzbBank's reply handling; an answer without "<ap>" reaches the pipeline.
constexpr ApReplyVariant kVariant = [] {
    ApReplyVariant v;
    v.emptyText = "响应报文为空";
    v.receiptLogText = "电子回单文件内容过大不记录";
    return v;
}();

std::string FrontCheckText(const std::string& bankType, const std::string& tail) {
    return "检测与银行[" + bankType + "]的前置机连接异常，请检查通讯参数和银行前置机状态。(电票功能)。" + tail;
}
}  // namespace

CCzbBank::CCzbBank(int connectType) : ApReplyFamily(connectType, kVariant) {
    // Each request installs the strategy of its channel.
    if (auto* socket = dynamic_cast<CSocketConnect*>(GetConnect())) socket->GetSocketRev().reset();
}

// Reads the stored request and not the message a hook is given, because the send hook cuts the
// control block from that one and the reply hook still needs the answer.
bool CCzbBank::IsEcdRequest() const {
    return KpxField(GetRequestMessage(), "DORVELTM") == "ECDS";
}

void CCzbBank::InstallRev(bool draft) {
    const char* name = draft ? "[SetSocketContextECD]: " : "[SetSocketContext]: ";
    // The cast gives null both for a missing connector and for one of another type; either is
    // logged and the request goes on.
    auto* socket = dynamic_cast<CSocketConnect*>(GetConnect());
    if (!socket) {
        WriteLog(std::string(name) + "SOCKET创建失败");
        return;
    }
    try {
        // The draft strategy must match the width of 8 that the send hook writes and the 8
        // characters the reply hook removes.
        socket->SetSocketRev(draft ? EightDigitHeadRev(5, true) : TenDigitHeadRev(true));
    } catch (const std::exception& e) {
        // A failure here is only logged, as PreRequestParmHandle has no error buffer to fill.
        WriteLog(std::string(name) + "设置Socket通讯参数失败，原因：" + e.what());
    }
}

QVProperty CCzbBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const bool draft = IsEcdRequest();
    if (draft) {
        // The draft address replaces the normal one under the usual keys, so the connection code
        // needs no knowledge of channels.
        params.Set("SERVIP", params.Get("ECDSIP"));
        params.Set("SENDPT", params.Get("ECDSPT"));
    }
    InstallRev(draft);
    return params;
}

bool CCzbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (!IsEcdRequest()) return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
    if (!Guarded(errBuf, errLen, ThrownTexts::TExceptionMessage(), false, [&] {
        // A draft request without a control block is refused before anything is framed.
        if (KpxDataBlock(message).empty()) {
            return Fail(errBuf, errLen, "[PreRequestSendDataHandleECD]: KPX后台请求报文XML格式有误!");
        }
        // Cuts first, so that the head counts just the bytes that follow it.
        message = FrameWithLengthHead(CutKpxDataBlock(message), 8, HeadFill::kZeroLeft);
        WriteLog(LogLine("[PreRequestSendDataHandleECD]: \r\n", message));
        return true;
    })) return false;
    return CBaseBank::PreRequestSendDataHandle(message, errBuf, errLen);
}

bool CCzbBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (!IsEcdRequest()) return ApReplyFamily::PostRequestRevDataHandle(reply, out, errBuf, errLen);
    // Eight characters would be a head with no body, so the shortest reply accepted has nine.
    if (reply.size() <= 8) {
        return Fail(errBuf, errLen, "银行返回报文错误，报文头长度有误");
    }
    const std::string body = reply.substr(8);
    WriteLog(LogLine("[PostRequestECD]: \r\n", body));
    return CBaseBank::PostRequestRevDataHandle(body, out, errBuf, errLen);
}

int CCzbBank::Login(const char* loginText, char* errBuf, int errLen) {
    const QVProperty login(loginText ? loginText : "");
    // Both draft settings are needed for the check; with one of them missing the login is the
    // plain base login.
    if (login.Get("ECDSIP").empty() || login.Get("ECDSPT").empty()) return CBaseBank::Login(loginText, errBuf, errLen);
    return logincheck::Run(*this, kLoginCheck, loginText, errBuf, errLen,
                           [this](const char* text, char* buf, int len) {
                               // A failed front-end check returns 1 with its text in the buffer,
                               // and the base login is not tried.
                               if (!CheckEcdFrontConnection(text, buf, len)) return 1;
                               return CBaseBank::Login(text, buf, len);
                           });
}

bool CCzbBank::CheckEcdFrontConnection(const char* loginText, char* errBuf, int errLen) {
    QVProperty login(loginText ? loginText : "");
    // Just the exact text false switches the check off, and it does so before a connector is
    // required.
    if (login.Get("LGNCHK") == "false") return true;
    const std::string bankType = login.Get("BNKTYP");
    if (!GetConnect()) {
        return Fail(errBuf, errLen, FrontCheckText(bankType, "原因：通讯对象为空。"));
    }
    try {
        // Changes this method's own copy of the settings; the base login that follows gets the
        // original text with its normal address.
        login.Set("SERVIP", login.Get("ECDSIP"));
        login.Set("SENDPT", login.Get("ECDSPT"));
        if (!SetConnectParam(login, errBuf, errLen)) {
            // Copies the text out before Fail writes the longer message into the same buffer, and
            // turns a null buffer into an empty reason.
            const std::string reason = errBuf ? errBuf : "";
            return Fail(errBuf, errLen, FrontCheckText(bankType, "原因：" + reason + "。"));
        }
        if (!GetConnect()->HasConnection(errBuf, errLen)) {
            const std::string reason = errBuf ? errBuf : "";
            return Fail(errBuf, errLen, FrontCheckText(bankType, reason));
        }
    } catch (...) {
        return Fail(errBuf, errLen, FrontCheckText(bankType, "原因：" + ThrownText() + "。"));
    }
    return true;
}

}  // namespace Norvabank
