/*
 * Frames the host's text for the bank and takes the frame off the answer. Before sending,
 * FrameSignedMessage cuts the control block, lets SignByHttpServer replace the body when SIGNFLAG
 * asks for it, and puts the length head in front. After receiving, PostRequestRevDataHandle drops
 * a head of the same width, so both directions depend on m_headWidth.
 */
#include "banks/socket/CMzhBank.h"

#include <exception>

#include "banks/common/BankSteps.h"
#include "banks/common/FileContentMask.h"
#include "banks/common/KpxDataCut.h"
#include "banks/socket/common/EndMarkerSetup.h"
#include "banks/socket/common/LengthHead.h"
#include "channels/CHttpConnectEx.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace Norvabank {
namespace {
constexpr int kFormatTextLength = 251;  // the text is held to 250 bytes
const char* const kSignAnswerWrong = "签名失败：http返回报文不正确";
}  // namespace

CMzhBank::CMzhBank(int connectType) : CBaseBank(connectType) {
    // m_headWidth has its in-class value by the time this body runs, but would not have it yet in
    // the call of the base constructor above.
    SetEndMarkerContext(*this, 10240, "</edes>", m_headWidth, 10240, kSocketSetupFailedText);
}

bool CMzhBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, "处理发送报文错误 ",
                                  [&]() -> bool { return FrameSignedMessage(message, errBuf, errLen); });
}

bool CMzhBank::FrameSignedMessage(std::string& message, char* errBuf, int errLen) {
    const std::string flag = KpxField(message, "SIGNFLAG");
    const std::string block = KpxDataBlock(message);
    if (flag.empty() || block.empty()) {
        // Uses the smaller of the two lengths: errLen 1024 gives 251, errLen 100 stays 100.
        return Fail(errBuf, errLen < kFormatTextLength ? errLen : kFormatTextLength, "KPX后台的请求报文格式不正确");
    }
    const std::string body = CutKpxDataBlock(message);
    std::string sent = body;
    if (flag == "1" && !SignByHttpServer(body, sent, errBuf, errLen)) return false;
    std::string frame;
    try {
        // The head counts the text actually sent, after signing and without the head itself: 1234
        // bytes give "0000001234".
        frame = LengthHead(sent.size(), m_headWidth, HeadFill::kZeroLeft) + sent;
    } catch (const TException&) {
        return Fail(errBuf, errLen, "请求报文长度超过对方要求");
    }
    if (!CBaseBank::PreRequestSendDataHandle(frame, errBuf, errLen)) return false;
    WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", frame));
    // Replaced only after the base hook succeeded, so on a failure the caller's message is
    // unchanged.
    message = frame;
    return true;
}

bool CMzhBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (Trim(reply).empty()) return false;  // the pipeline reports an empty reason
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("返回银行报文失败:"), false, [&]() -> bool {
        // Guards the substr below, which would throw for a shorter reply. A reply of exactly ten
        // bytes passes and gives an empty answer.
        if (reply.size() < static_cast<std::size_t>(m_headWidth)) {
            return Fail(errBuf, errLen, "返回银行报文失败:报文长度小于" + std::to_string(m_headWidth));
        }
        *out = CopyToHostBuffer(reply.substr(static_cast<std::size_t>(m_headWidth)));
        return true;
    });
}

bool CMzhBank::SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // The signing server has its own port and content type settings, put in place of the bank's
    // for this one HTTP request.
    params.Set("SENDPT", params.Get("SIGNPT"));
    params.Set("CTNTYP", params.Get("SIGNCT"));
    CHttpConnectEx http;
    if (!http.SetParam(params, errBuf, errLen)) {
        WriteLog("签名失败：http请求设置通讯参数异常");
        return false;
    }
    WriteLog("待签名数据：" + data);
    http.SetSendData(data);
    std::string answer;
    if (http.Send(answer, errBuf, errLen) != 0) {
        WriteLog("签名失败：http请求失败");
        return false;
    }
    WriteLog("签名返回：\r\n" + answer);
    // Only a confirmed, non-empty signature may go to the bank.
    const bool confirmed = answer.find("<result>") != std::string::npos &&
                           GetStringBetween(answer, "<result>", "</result>", false) == "0";
    signature = GetStringBetween(answer, "<sign>", "</sign>", false);
    if (!confirmed || signature.empty()) {
        WriteLog(kSignAnswerWrong);
        return Fail(errBuf, errLen, kSignAnswerWrong);
    }
    return true;
}

}  // namespace Norvabank
