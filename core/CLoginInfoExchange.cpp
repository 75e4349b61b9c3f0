// The two back-end exchanges of the login transaction: DCLGNPCK builds the bank's login
// message (with the resend rule), DCLGNPAR reads the bank's answer to it.
#include <cstdint>
#include <exception>
#include <string>

#include "core/CLoginInfo.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {

constexpr int kBackEndTimeout = 6;
constexpr std::int64_t kResendWaitMillis = 30000;
constexpr long kDefaultResendMinutes = 30;

const char* const kAssembleFailed = "发送组登录报文请求失败:";
const char* const kParseFailed = "发送解析登录报文请求失败:";

// A missing context or client is thrown as a TException, so that it takes the same failure path as
// a failed call. Its text carries no resend marker, so AssembleLoginMessage gives up at once
// instead of waiting.
TQVCom& BackEnd() {
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context || !context->backEnd) throw TException("后台通讯对象为空");
    return *context->backEnd;
}

unsigned long MainThreadId() { return static_cast<unsigned long>(QVScClient::GetConfigInt("BaseInfo.MainThread")); }

// The back end reported success but its answer holds no record of the section.
void RequireRecord(const QVIniPlus& answer, const std::string& section) {
    // This text carries no resend marker either, so an answer without the record is not asked for
    // again.
    if (answer.GetRecordCount(section) <= 0) throw TException("报文缺少节[" + section + "]");
}

}  // namespace

bool IsResendError(const std::string& errorText, std::string& resendText) {
    if (errorText.find("ZELQ888") == std::string::npos && errorText.find("iClientId=0") == std::string::npos) {
        return false;
    }
    // The whole error text is handed over, not just the marker, so the log shows the full reason.
    resendText = errorText;
    return true;
}

// Each round of the loop is one complete attempt: it either returns true, or throws into the
// handler below, which waits and goes round again or returns false. The configuration and the
// start time are taken once, so count and window span all attempts together. Only TException is
// handled; another exception reaches the caller.
bool CLoginInfo::AssembleLoginMessage(QVIniPlus& answer, char* errBuf, int errLen) {
    const unsigned long mainThread = MainThreadId();
    // Counts resends, not calls: 2 allows up to three calls, and 0 or less allows just the first.
    int remaining = QVScClient::GetConfigInt("ExtInfo.reSendTimes");
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const bool resendAllowed = params.Get("RESEND") != "false";
    platform::Clock& clock = platform::Clock::Default();
    // The monotonic clock: a change of the wall time must not open or close the window.
    const std::int64_t start = clock.NowMillis();
    std::string resendText;
    for (;;) {
        try {
            // Looked up inside the try and anew in each round, so that a missing client becomes a
            // failure text in errBuf.
            TQVCom& backEnd = BackEnd();
            backEnd.InitThreadGlobalData(mainThread);
            QVIniPlus request;
            request.SetValue("DCLGNPCKX", "BNKTYP", m_bnkTyp, 0);
            request.SetValue("DCLGNPCKX", "BNKVER", m_bnkVer, 0);
            request.SetValue("DCLGNPCKX", "TRSCOD", m_trsCod, 0);
            // These three fields travel as Base64, the others as stored.
            request.SetValue("DCLGNPCKX", "USRPWD", Base64Encode(m_lgnPwd), 0);
            request.SetValue("DCLGNPCKX", "LGNNAM", Base64Encode(m_lgnNam), 0);
            request.SetValue("DCLGNPCKX", "CRDPWD", Base64Encode(m_iccPwd), 0);
            request.SetValue("DCLGNPCKX", "CROPID", m_cropId, 0);
            request.SetValue("DCLGNPCKX", "BNKBAK", m_bnkBak, 0);
            QVIniPlus reply = backEnd.CommString("DCLGNPCK", request, kBackEndTimeout);
            RequireRecord(reply, "DCLGNPCKZ");
            // A login message that does not decode is refused here rather than sent empty.
            const std::string message = reply.GetValue("DCLGNPCKZ", "MSGDAT", 0);
            // An empty MSGDAT passes; only text that is present but decodes to nothing is refused.
            if (!message.empty() && Base64Decode(message).empty()) {
                throw TException("登录报文MSGDAT不是有效的Base64");
            }
            // Assigned only after the checks, so a failed attempt leaves the caller's answer as it
            // was.
            answer = std::move(reply);
            return true;
        } catch (const TException& e) {
            const std::int64_t elapsed = clock.NowMillis() - start;
            const QVString window = params.Get("MAXRSD");
            const long minutes = window.empty() ? kDefaultResendMinutes : window.ToLong();
            // The decision below uses matched, not resendText, which outlives the round and may
            // still hold the text of an earlier failure.
            const bool matched = IsResendError(e.GetMsg(), resendText);
            if (!resendText.empty()) WriteLog(resendText);
            // The window is tested before the wait, not after it. With MAXRSD 1 and calls that
            // fail at once, the failures at 0 and 30000 ms are below 60000 and lead to a resend;
            // the one at 60000 ms ends the loop. The cast comes before the multiplication so that
            // the product is formed in 64 bits.
            if (resendAllowed && matched && remaining > 0 && elapsed < static_cast<std::int64_t>(minutes) * 60000) {
                --remaining;
                // Blocks the calling thread for the full wait.
                clock.SleepMillis(kResendWaitMillis);
                continue;
            }
            return Fail(errBuf, errLen, kAssembleFailed, e.GetMsg().c_str());
        }
    }
}

bool CLoginInfo::ParseLoginMessage(QVIniPlus& answer, char* errBuf, int errLen) {
    // The client lookup lies inside the guarded body, so a missing client is reported in the same
    // way as a failed call.
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed(kParseFailed), false, [&]() -> bool {
        TQVCom& backEnd = BackEnd();
        backEnd.InitThreadGlobalData(MainThreadId());
        QVIniPlus request;
        request.SetValue("DCLGNPARX", "BNKTYP", m_bnkTyp, 0);
        request.SetValue("DCLGNPARX", "BNKVER", m_bnkVer, 0);
        request.SetValue("DCLGNPARX", "TRSCOD", m_trsCod, 0);
        request.SetValue("DCLGNPARX", "MSGDAT", m_msgDat, 0);
        request.SetValue("DCLGNPARX", "CROPID", m_cropId, 0);
        request.SetValue("DCLGNPARX", "INSSEQ", m_insSeq, 0);
        QVIniPlus reply = backEnd.CommString("DCLGNPAR", request, kBackEndTimeout);
        RequireRecord(reply, "DCLGNPARZ");
        // As in AssembleLoginMessage, answer changes only on success.
        answer = std::move(reply);
        return true;
    });
}
