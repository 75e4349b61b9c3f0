// The notice listener: the host's GetNewNotice becomes one blocking GetFromMQ of the plug-in,
// which calls back on this thread for every notice. A notice that keeps failing is journalled
// in FLPATH/<yyyy>/<yyyymmdd>/ for the operators.
#include <cstdio>
#include <ctime>
#include <exception>
#include <memory>
#include <vector>

#include "banks/files/ecd/CEcdBank.h"
#include "banks/files/ecd/EcdTexts.h"
#include "channels/CCallMQConnect.h"
#include "core/CLoginInfo.h"
#include "foundation/AtomicFile.h"
#include "foundation/ErrorText.h"
#include "foundation/FileUtils.h"
#include "foundation/LogWriter.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"
#include "security/CMd5.h"

namespace {

// Attempts 1 and 2 make RollBack return true without touching the disk; attempt 3 and any later
// one goes on to the journal.
constexpr int kFinalAttempt = 3;
constexpr std::int64_t kRetryPauseMillis = 1000;
constexpr long kDefaultResendMinutes = 30;
// Zero-based bytes 87 to 106 of a notice supply the first part of its journal name.
constexpr std::size_t kPrefixOffset = 87;
constexpr std::size_t kPrefixLength = 20;

bool Stopping() { return QVScClient::GetConfigFlag("StopServiceFlag"); }

// Uses the local time zone. tm_year counts from 1900 and tm_mon from 0, so tm_mon 2 and tm_mday 5
// end the folder name in 0305. An empty root gets no slash and yields a relative path.
std::string DayFolder(const std::string& root) {
    const std::time_t now = static_cast<std::time_t>(platform::Clock::Default().UnixMillis() / 1000);
    std::tm local{};
    localtime_r(&now, &local);
    char year[16], day[48];
    std::snprintf(year, sizeof year, "%04d", local.tm_year + 1900);
    std::snprintf(day, sizeof day, "%04d%02d%02d", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    std::string folder = root;
    if (!folder.empty() && folder.back() != '/' && folder.back() != '\\') folder += "/";
    return folder + year + "/" + day;
}

}  // namespace

int CEcdBank::GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) {
    if (out) *out = nullptr;
    QVProperty params(paramText ? paramText : "");
    // The journal root is the thread's own FLPATH: without it nothing could be journalled.
    const bool journal = !ThreadContextMap::ParametersOrEmptyRef().Get("FLPATH").Trim().empty();
    // The loop tests the host's own parameter text, while the journal flag tests the thread's
    // parameters, so FLPATH has to be present in both before listening starts.
    for (const char* key : {"FLPATH", "SERVIP", "SENDPT", "CHLNAM"}) {
        if (!journal || params.Get(key).empty()) {
            return FailCode(errBuf, errLen, "个性化参数检查失败");
        }
    }
    params.Set("CONNAM", params.Get("SERVIP") + "(" + params.Get("SENDPT") + ")");
    // Lives for this call only: the plug-in is let go when the listening ends.
    auto listener = std::make_unique<CCallMQConnect>();
    if (!listener->Init(0, errBuf, errLen)) {
        return FailCode(errBuf, errLen, "MQ连接对象初始化失败。");
    }
    return listener->GetFromMQ(params, &CEcdBank::OnMQMessage, this, errBuf, errLen);
}

// A static function can serve as a plain callback, so the bank object travels in context.
// Exceptions are turned into outCode 2 and result 1 here, which keeps them from unwinding into the
// plug-in that called.
int CEcdBank::OnMQMessage(const char* msgType, const char* message, void* context, int attempt, int* outCode,
                          char* errBuf, int errLen) {
    if (!context) return 1;
    try {
        // MQNotice reads its parameters, and the forwarding step its back-end connection, from the
        // thread context, so a thread without one is turned away before the notice is touched.
        if (!ThreadContextMap::FindCurrent()) {
            if (outCode) *outCode = 2;
            return FailCode(errBuf, errLen, "监听线程无上下文，消息未处理");
        }
        int ignored = 0;
        return static_cast<CEcdBank*>(context)->MQNotice(message ? message : "", msgType ? msgType : "", attempt,
                                                          outCode ? outCode : &ignored, errBuf, errLen);
    } catch (const std::exception& e) {
        if (outCode) *outCode = 2;
        SetErrorText(errBuf, errLen, std::string("消息处理异常：") + e.what());
    } catch (...) {
        if (outCode) *outCode = 2;
        SetErrorText(errBuf, errLen, "消息处理异常：未知异常");
    }
    return 1;
}

// Repeats HandleNotice on this thread until it succeeds, the failure is no longer worth resending,
// or the service stops. outCode ends as 1 when handled or past the last attempt, 2 when RollBack
// asks for another delivery, and 3 when the stop flag ended the loop first.
int CEcdBank::MQNotice(const std::string& message, const std::string& msgType, int attempt, int* outCode,
                       char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string folder = params.Get("FLPATH");
    const QVString window = params.Get("MAXRSD");
    const long minutes = window.empty() ? kDefaultResendMinutes : window.ToLong();
    WriteLog("[MQNotice]:  \r\n" + message);
    platform::Clock& clock = platform::Clock::Default();
    const std::int64_t start = clock.NowMillis();
    int result = 1;
    *outCode = 3;
    while (!Stopping()) {
        if (HandleNotice(message, msgType, errBuf, errLen) == 0) {
            if (QVString(msgType).Trim() == "ECDSMSG053") {
                std::lock_guard<std::mutex> lock(EcdTexts().lock);
                // HandleNotice has just stored this verdict on the same thread. It becomes result
                // 4 for "0" and 5 for anything else, and is cleared so that the next ECDSMSG053
                // cannot read it.
                result = EcdTexts().EcdMsg053Status == "0" ? 4 : 5;
                EcdTexts().EcdMsg053Status.clear();
            } else {
                result = 0;
            }
            *outCode = 1;
            break;
        }
        const std::string failure = errBuf ? errBuf : "";
        std::string marker;
        const bool resend = IsResendError(failure, marker);
        WriteLog(failure);
        clock.SleepMillis(kRetryPauseMillis);
        // The back end's resend window bounds the retries as it does its own login resends.
        if (resend && clock.NowMillis() - start < static_cast<std::int64_t>(minutes) * 60000) continue;
        *outCode = RollBack(attempt, folder, message, msgType) ? 2 : 1;
        result = 1;
        break;
    }
    return result;
}

// The same notice gives the same name each time, which lets RollBack recognise its leftovers. A
// blank prefix with Id A1 gives _A1; a missing or unusable Id is replaced by the MD5 of the whole
// notice.
std::string CEcdBank::JournalName(const std::string& notice) {
    std::string prefix;
    if (notice.size() > kPrefixOffset + kPrefixLength) {
        prefix = QVString(notice.substr(kPrefixOffset, kPrefixLength)).Trim();
        if (!prefix.empty() && !IsPlainFileName(prefix)) prefix.clear();
    }
    std::string id = QVString(GetStringBetween(GetStringBetween(notice, "<MsgId>", "</MsgId>", false), "<Id>",
                                               "</Id>", false))
                         .Trim();
    if (id.empty() || !IsPlainFileName(id)) id = CMd5(notice).ToString();
    return prefix + "_" + id;
}

bool CEcdBank::RollBack(int attempt, const std::string& folder, const std::string& message,
                        const std::string& msgType) {
    if (attempt < kFinalAttempt) return true;
    const std::string day = DayFolder(folder);
    const std::string about = "类型" + msgType + "，长度" + std::to_string(message.size());
    if (!CreateDirectories(day.c_str())) {
        WriteLog("[RollBack]:记录回退报文失败：" + about + "，无法创建目录" + day + "\r\n");
        return false;
    }
    const std::string name = JournalName(message);
    // A write cut short by a crash leaves its temporary file; the notice's next journal step
    // clears it, so one notice leaves one file.
    std::vector<std::string> files;
    ListFiles(day, files, false);
    // Ending the pattern in .tmp- keeps notices apart: the pattern for id 7 does not match a
    // temporary file of id 71.
    const std::string stale = day + "/." + name + ".tmp-";
    for (const std::string& file : files) {
        if (file.compare(0, stale.size(), stale) == 0) std::remove(file.c_str());
    }
    std::string reason;
    if (WriteFileAtomically(day + "/" + name, message, &reason)) {
        WriteLog("[RollBack]:记录回退报文成功。");
    } else {
        WriteLog("[RollBack]:记录回退报文失败：" + name + "，" + about + "，" + reason + "\r\n");
    }
    return false;
}
