// The request pipeline of the base adapter and the base forms of its slots.
#include <cstdint>
#include <exception>
#include <new>
#include <string>

#include "core/CBaseBank.h"
#include "core/KpxData.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "foundation/ThreadSettings.h"
#include "foundation/ThreadText.h"
#include "platform/Clock.h"

namespace {

// Sizes of the error buffers the pipeline gives its conversion slots.
constexpr int kPreErrorSize = 260;
constexpr int kPostErrorSize = 256;

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// The request and answer log texts, kept by each thread between requests: large texts would
// otherwise have the allocator give their memory back to the system and take it again on
// every request, where the threads of a process wait on each other. Beyond kKeptBytes they
// are given back after use.
struct LogBuffers {
    static constexpr std::size_t kKeptBytes = 1024 * 1024;
    std::string text;
    std::string line;
    void Trim() {
        if (text.capacity() > kKeptBytes) std::string().swap(text);
        if (line.capacity() > kKeptBytes) std::string().swap(line);
    }
};

LogBuffers& ThreadLogBuffers() {
    thread_local LogBuffers buffers;
    return buffers;
}

}  // namespace

int CBaseBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    ThreadText messageHold;
    std::string& messageText = messageHold.Text();
    messageText.assign(message ? message : "");
    const std::string headerText = header ? header : "";

    NeedSleep(messageText, errBuf, errLen);

    // Without a log key the log texts are neither built nor masked.
    const bool logging = LogEnabled();
    if (logging) WriteRequestLog(headerText, messageText, m_hideLoginLog);

    m_trsCode = QVProperty(headerText).Get("TRSCOD");
    SetRequestMessage(messageText);

    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("发送到对方银行失败,原因:"), 1, [&]() -> int {
        const QVProperty params = PreRequestParmHandle();
        return ExchangeWithBank(params, messageText, out, errBuf, errLen, [&](std::string& reply) {
            if (!logging) return;
            LogBuffers& log = ThreadLogBuffers();
            if (m_hideLoginLog) {
                log.text = HiddenLoginText(reply.size());
            } else {
                log.text.clear();  // hooks may append
                FormatResponseLog(log.text, reply);
                ConvertResponseLogText(log.text);
            }
            BuildLogLine(log.line, "[Response]: \r\n", log.text);
            WriteLog(log.line);
            log.Trim();
        });
    });
}

void CBaseBank::NeedSleep(const std::string& /*message*/, char* /*errBuf*/, int /*errLen*/) {
    // Read at the thread's Init: the host is not asked on every request.
    if (CurrentThreadHostSettings().svrVer != "N") return;
    const QVString interval = ThreadContextMap::ParametersOrEmptyRef().Get("BUSITV");
    if (interval.empty()) return;
    const long seconds = interval.ToLong();
    if (seconds <= 0) return;
    // Bounded so that the product cannot overflow.
    constexpr long kMaxSeconds = INT32_MAX;
    const std::int64_t ms = static_cast<std::int64_t>(seconds < kMaxSeconds ? seconds : kMaxSeconds) * 1000;
    platform::Clock::Default().SleepMillis(ms);
}

void CBaseBank::FormatRequestLog(std::string& logText, const std::string& message) { logText = message; }

void CBaseBank::WriteRequestLog(const std::string& header, const std::string& message, bool hidden) {
    if (!LogEnabled()) return;
    LogBuffers& log = ThreadLogBuffers();
    if (hidden) {
        log.text = HiddenLoginText(message.size());
    } else {
        log.text.clear();  // hooks may append
        FormatRequestLog(log.text, message);
        ConvertRequestLogText(log.text);
    }
    BuildLogLine(log.line, "[Request]: " + header + "\r\n", log.text);
    WriteLog(log.line);
    log.Trim();
}

void CBaseBank::FormatResponseLog(std::string& logText, const std::string& reply) { logText = reply; }

void CBaseBank::SetRequestMessage(const std::string& message) { m_requestMessage = message; }

std::string CBaseBank::GetRequestMessage() const { return m_requestMessage; }

void CBaseBank::ConvertRequestLogText(std::string& text) const {
    const QVProperty& params = ThreadContextMap::ParametersOrEmptyRef();
    if (params.Get("LOGCOD") == "UTF8" || params.Get("REQCOD") == "UTF8") Utf8ToAnsi(text);
}

void CBaseBank::ConvertResponseLogText(std::string& text) const {
    const QVProperty& params = ThreadContextMap::ParametersOrEmptyRef();
    if (params.Get("LOGCOD") == "UTF8" || params.Get("RESCOD") == "UTF8") Utf8ToAnsi(text);
}

QVProperty CBaseBank::PreRequestParmHandle() {
    QVProperty params = ThreadContextMap::ParametersOrEmpty();
    // One look through the message when it names no URLPARAM at all, as most do: no need to
    // find its KPXDATA block first.
    if (m_requestMessage.empty() || m_requestMessage.find("<URLPARAM>") == std::string::npos) return params;
    const std::string urlParam = KpxField(m_requestMessage, "URLPARAM");
    if (urlParam.empty()) return params;
    const std::string plain = XmlUnescape(urlParam);
    // A line break or other control character would change the request line sent to the bank.
    if (HasControlByte(plain)) throw TException("URLPARAM含有控制字符,拒绝发送");
    params.Set("CMDSTR", params.Get("CMDSTR") + plain);
    WriteLog("请求URL:" + params.Get("CMDSTR"));
    return params;
}

bool CBaseBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    if (!m_pConnect) {
        return Fail(errBuf, errLen, "通讯对象为空");
    }
    m_pConnect->SetSendData(message);
    return true;
}

bool CBaseBank::SetConnectParam(const QVProperty& params, char* errBuf, int errLen) {
    if (!m_pConnect) {
        return Fail(errBuf, errLen, "通讯对象为空");
    }
    return m_pConnect->SetParam(params, errBuf, errLen);
}

int CBaseBank::SendWithParams(const QVProperty& params, std::string& reply, char* errBuf, int errLen,
                              const SendSteps& steps) {
    if (!SetConnectParam(params, errBuf, errLen)) {
        if (steps.paramsFailed) SetErrorText(errBuf, errLen, steps.paramsFailed);
        return 1;
    }
    if (steps.prepare && !steps.prepare(errBuf, errLen)) {
        if (steps.prepareFailed) SetErrorText(errBuf, errLen, steps.prepareFailed);
        return 1;
    }
    if (!m_pConnect) throw TException("通讯对象为空");
    const int result = m_pConnect->Send(reply, errBuf, errLen);
    if (steps.onAnswer) steps.onAnswer(reply);
    return result;
}

int CBaseBank::SendWithParams(const QVProperty& params, std::string& reply, char* errBuf, int errLen) {
    return SendWithParams(params, reply, errBuf, errLen, SendSteps{});
}

int CBaseBank::ExchangeWithBank(const QVProperty& params, std::string& message, char** out, char* errBuf,
                                int errLen, const std::function<void(std::string& reply)>& onAnswer) {
    char preError[kPreErrorSize] = {0};
    if (!PreRequestSendDataHandle(message, preError, sizeof preError)) {
        return FailCode(errBuf, errLen, "预处理业务报文失败:", preError);
    }
    // Refused parameters end the exchange before anything is sent: no answer to log or build.
    if (!SetConnectParam(params, errBuf, errLen)) return 1;
    if (!m_pConnect) throw TException("通讯对象为空");
    ThreadText replyHold;
    std::string& reply = replyHold.Text();
    const int sendResult = m_pConnect->Send(reply, errBuf, errLen);
    if (onAnswer) onAnswer(reply);
    if (sendResult != 0) {
        PostRequestRevDataError(out, errBuf, errLen);
        return sendResult;
    }
    char postError[kPostErrorSize] = {0};
    if (!PostRequestRevDataHandle(reply, out, postError, sizeof postError)) {
        return FailCode(errBuf, errLen, "返回业务报文处理失败,原因： ", postError);
    }
    return 0;
}

bool CBaseBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (IsBlank(reply)) {
        return Fail(errBuf, errLen, "银行返回的报文为空");
    }
    return Guarded(errBuf, errLen, ThrownTexts::RuntimePrefixed("返回银行报文失败:"), false, [&]() -> bool {
        if (out) *out = CopyToHostBuffer(reply);
        return true;
    });
}

void CBaseBank::PostRequestRevDataError(char** /*out*/, char* /*errBuf*/, int /*errLen*/) {}
