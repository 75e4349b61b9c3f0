// The back-end login transaction of the base adapter: the back end builds the bank's login
// message, the adapter's own pipeline carries it to the bank, the back end reads the answer.
#include <algorithm>
#include <climits>
#include <exception>
#include <string>

#include "core/CBaseBank.h"
#include "core/CLoginInfo.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVStopSignal.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

namespace {

constexpr int kDefaultAttempts = 6;
constexpr int kDefaultIntervalSeconds = 10;

// The answer document for the log: the bank's answer and the login message are secrets; only
// the outcome is shown.
std::string MaskedLoginAnswer(const QVIniPlus& answer) {
    QVIniPlus masked = answer;
    for (const QVString& section : masked.GetSectionNames()) {
        QVPropertyVector records = masked.GetSectionRecords(section);
        for (QVProperty& record : records) {
            for (auto& entry : record) {
                if (entry.first != "RETCOD" && entry.first != "ERRMSG" && !entry.second.empty()) {
                    entry.second = "******";
                }
            }
        }
        masked.SetSection(section, records);
    }
    return masked.ToString();
}

// RETCOD of the answer: empty or all zeros is success.
bool IsLoggedIn(const std::string& retCod) {
    if (retCod.find_first_not_of("0123456789") != std::string::npos) return false;
    return retCod.find_first_not_of('0') == std::string::npos;
}

// The back end reads the bank's answer into the answer document; 0 when it says logged in.
int ReadLoginAnswer(CLoginInfo& info, QVIniPlus& answer, char* errBuf, int errLen) {
    if (!info.ParseLoginMessage(answer, errBuf, errLen)) return 1;
    WriteLog("[Login Response]: \r\n" + MaskedLoginAnswer(answer));
    if (!IsLoggedIn(answer.GetValue("DCLGNPARZ", "RETCOD", 0))) {
        return FailCode(errBuf, errLen, "登录银行失败:", answer.GetValue("DCLGNPARZ", "ERRMSG", 0).c_str());
    }
    return 0;
}

// The bank leg's log lines carry sizes instead of texts while it is set.
class HiddenLoginLog {
public:
    explicit HiddenLoginLog(bool& flag) : m_flag(flag) { m_flag = true; }
    ~HiddenLoginLog() { m_flag = false; }
    HiddenLoginLog(const HiddenLoginLog&) = delete;
    HiddenLoginLog& operator=(const HiddenLoginLog&) = delete;

private:
    bool& m_flag;
};

}  // namespace

void CBaseBank::FillLoginInfo(const char* loginText, int* loginKind) {
    const QVProperty login(loginText ? loginText : "");
    if (CLoginInfo* info = m_pLoginInfo.get()) {
        info->SetBankType(login.Get("BNKTYP"));
        info->SetBankVersion(login.Get("BNKVER"));
        info->SetLoginName(login.Get("LGNNAM"));
        info->SetLoginPassword(login.Get("LGNPWD"));
        info->SetCardPassword(login.Get("ICCPWD"));
        info->SetCorpId(login.Get("CROPID"));
        info->SetTransCode(loginKind && *loginKind == 1 ? "LOGIN" : "LOGOUT");
    }
    if (CThreadContext* context = ThreadContextMap::FindCurrent()) context->parameters.Merge(login);
}

int CBaseBank::LoginViaHost(const char* loginText, int* loginKind, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("发送到对方银行失败,原因:"), 1, [&]() -> int {
        if (!m_pLoginInfo) throw TException("登录信息对象为空");
        FillLoginInfo(loginText, loginKind);
        CLoginInfo& info = *m_pLoginInfo;

        QVIniPlus answer;
        if (!info.AssembleLoginMessage(answer, errBuf, errLen)) return 1;
        if (CarryLoginMessage(info, answer, errBuf, errLen) == 1) return 1;
        return ReadLoginAnswer(info, answer, errBuf, errLen);
    });
}

int CBaseBank::CarryLoginMessage(CLoginInfo& info, const QVIniPlus& answer, char* errBuf, int errLen) {
    const std::string decoded = Base64Decode(answer.GetValue("DCLGNPCKZ", "MSGDAT", 0));
    const std::string message = decoded.substr(0, decoded.find('\0'));
    info.SetInsSeq(answer.GetValue("DCLGNPCKZ", "INSSEQ", 0));

    char* out = nullptr;
    int result = 0;
    {
        HiddenLoginLog hidden(m_hideLoginLog);
        result = Request(("TRSCOD=" + info.GetTransCode()).c_str(), message.c_str(), &out, errBuf, errLen);
    }
    if (result == 1) {
        FreeBuffer(out);
        return 1;
    }
    if (out) {
        info.SetMessageData(Base64Encode(out));
        FreeBuffer(out);
    } else {
        info.SetMessageData("");
    }
    return 0;
}

bool ReconnectBackEnd(int attempts, int intervalSeconds, std::string& message) {
    if (attempts <= 0) attempts = kDefaultAttempts;
    if (intervalSeconds <= 0) intervalSeconds = kDefaultIntervalSeconds;
    intervalSeconds = std::min(intervalSeconds, INT_MAX / 1000);
    CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context || !context->backEnd) {
        message = "后台通讯对象为空";
        return false;
    }
    QVStopSignal& stop = QVStopSignal::Instance();
    for (int i = 0; i < attempts; ++i) {
        if (stop.IsStopped()) return false;
        try {
            context->backEnd->TestCom("TEST");
            message = "重连接成功!";
            return true;
        } catch (...) {
            message = ThrownText();
        }
        // No wait after the last attempt: nothing follows it.
        if (i + 1 < attempts) stop.SleepUnlessStopped(intervalSeconds * 1000);
    }
    return false;
}
