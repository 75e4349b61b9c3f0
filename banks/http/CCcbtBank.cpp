/*
 * Carries requests to the bank as form posts and reshapes its length-prefixed replies. Login keeps
 * a pause after the last successful login, records the connection settings in the host's
 * configuration, asks the back end about the key exchange and only then logs in through the host.
 * For a request, CMDSTR and the postPram lines come out of the message itself. A reply is split by
 * ConvertCcbtReply, unless its transaction code is listed in DWLCOD; then the whole reply is
 * passed on in Base64.
 */
#include "banks/http/CCcbtBank.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "banks/http/common/SessionFamily.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVScClient.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/TextValidators.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace {

constexpr int kCheckTimeout = 6;
const char kKeyExchangeText[] =
    "企业未完成与建行的密钥交换，请点击菜单“选项”-》“建行密钥交换服务”用以完成相关验证";

}  // namespace

std::string BuildCcbtForm(const std::string& postPram, const std::string& lgnbnk) {
    std::vector<std::string> lines;
    SplitByChars(postPram, "\r\n", lines);
    // Added as the last line, and not empty even when lgnbnk is, so the body has at least this
    // field.
    lines.push_back("chanl_cust_no=" + lgnbnk);
    std::string body;
    bool first = true;
    for (const std::string& line : lines) {
        if (line.empty()) continue;
        // Cut at the first "=", so later ones belong to the value: "a=1=2" has the name a and the
        // value "1=2", which is then URL-encoded. The name goes out as written.
        const std::size_t eq = line.find('=');
        const std::string name = eq == std::string::npos ? std::string() : line.substr(0, eq);
        const std::string value = eq == std::string::npos ? std::string() : UrlEncode(line.substr(eq + 1));
        if (!first) body += "&";
        body += name + "=" + value;
        first = false;
    }
    return body;
}

// The reply is ten characters of decimal length n, then n bytes of signature, then the data up to
// the end. "0000000003ABCxyz" gives n = 3, the signature "ABC" and the data "xyz". Both parts are
// put into the XML in Base64, so bytes that XML could not hold do no harm. answer is set only on
// true, reason only on false.
bool ConvertCcbtReply(const std::string& reply, std::string& answer, std::string& reason) {
    if (reply.size() < 10) {
        reason = "建行返回数据长度小于10字节";
        return false;
    }
    const std::string head = reply.substr(0, 10);
    const long n = std::atol(head.c_str());
    // atol gives 0 for a real zero and also for text that is no number. Ten zeros therefore mean
    // an empty signature, and any other head that reads as 0 marks the whole reply as the bank's
    // own UTF-8 message, used up to its first NUL.
    if (head != "0000000000" && n == 0) {
        reason = reply.substr(0, reply.find('\0'));
        Utf8ToAnsi(reason);
        // A bank text that says nothing still fails with a text.
        if (reason.empty()) reason = "建行返回数据长度不合法";
        return false;
    }
    // A negative length or one past the reply cannot be cut out of it.
    if (n < 0 || static_cast<unsigned long>(n) > reply.size() - 10) {
        reason = "建行返回数据长度不合法";
        return false;
    }
    const std::string sign = reply.substr(10, static_cast<std::size_t>(n));
    const std::string data = reply.substr(10 + static_cast<std::size_t>(n));
    answer = "<?xml version=\"1.0\" encoding=\"GBK\"?><ResponseData><sign>" + Base64Encode(sign) + "</sign><data>" +
             Base64Encode(data) + "</data></ResponseData>";
    return true;
}

CCcbtBank::CCcbtBank(int connectType) : CBaseBank(connectType) {}

// True only when the back end answers RESCOD "N" and STARSV is not "0". STARSV "0" or RESCOD "U"
// gives the key exchange text, and any other code fails with that code in the text. A missing back
// end is thrown and reported by the guard with the BNKTYP prefix.
bool CCcbtBank::KeyExchangeDone(char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const std::string failure = params.Get("BNKTYP") + "登录失败:";
    return Guarded(errBuf, errLen, ThrownTexts::TExceptionPrefixed(failure.c_str()), false, [&]() -> bool {
        CThreadContext* context = ThreadContextMap::FindCurrent();
        if (!context || !context->backEnd) throw TException("后台通讯对象为空");
        context->backEnd->InitThreadGlobalData(static_cast<unsigned long>(QVScClient::GetConfigInt("BaseInfo.MainThread")));
        QVIniPlus request;
        request.SetValue("DCGETCRTX", "PRJCOD", QVScClient::GetConfig("LoginInfo.CorpID"), 0);
        request.SetValue("DCGETCRTX", "REQTYP", "Q", 0);
        request.SetValue("DCGETCRTX", "BNKTYP", params.Get("BNKTYP"), 0);
        const QVIniPlus answer = context->backEnd->CommString("DCGETCRT", request, kCheckTimeout);
        const std::string rescod = answer.GetValue("DCGETCRTZ", "RESCOD", 0);
        if (answer.GetValue("DCGETCRTZ", "STARSV", 0) == "0" || rescod == "U") {
            // The host's message box: the caller's text, the log and standard error.
            SetErrorText(errBuf, errLen, kKeyExchangeText);
            std::fprintf(stderr, "%s\n", kKeyExchangeText);
            return false;
        }
        if (rescod == "N") return true;
        return Fail(errBuf, errLen, "查询密钥交换状态失败,RESCOD=" + rescod);
    });
}

int CCcbtBank::Login(const char* loginText, char* errBuf, int errLen) {
    const QVProperty params = ThreadContextMap::ParametersOrEmpty();
    const QVString slp = params.Get("LGNSLP");
    const long wait = slp.empty() ? 5 : slp.ToLong();
    {
        std::lock_guard<std::mutex> lock(m_loginLock);
        // LGNSLP is the pause in seconds, 5 when it is empty; zero or less means no sleep. With
        // the last login at 1000 and now at 1003, 3 < 5 holds and the thread sleeps the full 5
        // seconds, not the remaining 2. The lock is held meanwhile, so other logins on this object
        // queue behind it.
        if (static_cast<long long>(GetCurrentSeconds()) - m_lastLogin < wait && wait > 0) {
            platform::Clock::Default().SleepMillis(static_cast<std::int64_t>(wait) * 1000);
        }
    }
    // Recorded before the key exchange query and the host login, so the settings stay in the
    // configuration even if one of these fails. Any BHTTPS other than "true" is stored as "false".
    QVScClient::SetConfig("CCBT.BHTTPS", params.Get("BHTTPS") == "true" ? "true" : "false");
    for (const char* key : {"METHOD", "PROXIP", "SERVIP", "SENDPT", "LGNBNK", "CTNTYP", "CERTPT", "BNKTYP"}) {
        QVScClient::SetConfig(std::string("CCBT.") + key, params.Get(key));
    }
    if (!KeyExchangeDone(errBuf, errLen)) {
        std::lock_guard<std::mutex> lock(m_reportLock);
        WriteLog(errBuf ? std::string(errBuf) : std::string());
        return 1;
    }
    int kind = 1;
    const int result = LoginViaHost(loginText, &kind, errBuf, errLen);
    if (result == 0) {
        std::lock_guard<std::mutex> lock(m_loginLock);
        // Only a successful login moves the time; a failed attempt does not start a new pause.
        m_lastLogin = GetCurrentSeconds();
    } else {
        std::lock_guard<std::mutex> lock(m_reportLock);
        WriteLog(errBuf ? std::string(errBuf) : std::string());
    }
    return result;
}

int CCcbtBank::Logout(char* errBuf, int errLen) {
    int kind = 2;
    return LoginViaHost(sessionbank::ThreadParametersText().c_str(), &kind, errBuf, errLen);
}

QVProperty CCcbtBank::PreRequestParmHandle() {
    QVProperty record = ThreadContextMap::ParametersOrEmpty();
    // The message's own CMDSTR takes the place of the thread's value in the returned record.
    record.Set("CMDSTR", KpxField(GetRequestMessage(), "CMDSTR"));
    return record;
}

bool CCcbtBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed("加载解析发送报文失败,失败原因:"), false, [&]() -> bool {
        const std::string postPram = KpxField(message, "postPram");
        // message itself is only read; the form built here is what the base hook receives.
        std::string body = BuildCcbtForm(postPram, ThreadContextMap::ParametersOrEmpty().Get("LGNBNK"));
        const bool handed = CBaseBank::PreRequestSendDataHandle(body, errBuf, errLen);
        if (handed) WriteLog("[Actual Request]: " + body);
        return handed;
    });
}

bool CCcbtBank::IsFileCode() const {
    // The response log and the reply handling both ask this, so a reply hidden in the log is also
    // the one passed on unsplit.
    return IsListedCode(ThreadContextMap::ParametersOrEmpty().Get("DWLCOD"), GetTrsCode());
}

// File contents stay out of the log.
void CCcbtBank::FormatResponseLog(std::string& logText, const std::string& reply) {
    logText = IsFileCode() ? HiddenContentText(reply.size()) : reply;
}

bool CCcbtBank::PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) {
    if (IsFileCode()) {
        WriteLog("[PostRequestRevDataHandle]:\r\n" + HiddenContentText(reply.size()));
        // File replies have no length prefix to read, so they skip ConvertCcbtReply and its
        // checks.
        return CBaseBank::PostRequestRevDataHandle(Base64Encode(reply), out, errBuf, errLen);
    }
    WriteLog("[PostRequestRevDataHandle]:\r\n" + reply);
    std::string answer;
    std::string reason;
    if (!ConvertCcbtReply(reply, answer, reason)) {
        return Fail(errBuf, errLen, reason);
    }
    return CBaseBank::PostRequestRevDataHandle(answer, out, errBuf, errLen);
}
