/*
 * Carries out a login whose message the back end builds and whose answer it judges, while a
 * derived adapter supplies the exchange itself through SendLogin. SessionLogin applies the pause
 * between logins, then runs ExchangeLogin under a guard that turns exceptions into error text. A
 * successful login stamps m_lastLogin, which both the pause and the idle check read under
 * m_timeLock. A session id found in the answer goes to the bank type's shared record.
 */
#include "banks/http/common/SessionFamily.h"

#include <exception>

#include "channels/CHttpConnect.h"
#include "core/CLoginInfo.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVIniPlus.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"
#include "platform/Clock.h"

namespace sessionbank {

const char* const kSessionAnswerText = "获取sessionid失败,原因：登录应答报文异常。";
const char* const kEmptySignText = "签名失败，签名数据为空！";

std::string ThreadParametersText() {
    // A thread without a context yields an empty text here, and SetThreadParameter then does
    // nothing.
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    return context ? context->parameters.ToString(" ;", false, true) : std::string();
}

void SetThreadParameter(const std::string& key, const std::string& value) {
    if (CThreadContext* context = ThreadContextMap::FindCurrent()) context->parameters.Set(key, value);
}

// "0" and "0000" pass; an empty code, "0001" or " 0" does not.
bool IsZeroRetcod(const std::string& retcod) {
    return !retcod.empty() && retcod.find_first_not_of('0') == std::string::npos;
}

bool SplitSessionAnswer(const std::string& answer, std::string& id, std::string& rest) {
    id.clear();
    if (answer.find("|<") == std::string::npos) {
        rest = answer;
        return true;
    }
    // "S1|<R/>" gives id "S1" and rest "<R/>". "|<R/>" leaves one piece once the empty one is
    // dropped, so it counts as malformed.
    const std::vector<QVString> pieces = Split(answer, "|", false);
    if (pieces.size() < 2) return false;
    id = pieces[0];
    rest = pieces[1];
    return true;
}

int IdleMinutes(const SessionIdleRule& rule, const QVProperty& params) {
    const QVString value = params.Get(rule.key);
    if (value.empty()) return rule.defaultMinutes;
    const long minutes = value.ToLong();
    // With a capped default of 10, "7" gives 7 and "30" gives 10; uncapped, "30" stays 30.
    // Negative values pass through the cap.
    if (rule.capped && minutes >= rule.defaultMinutes) return rule.defaultMinutes;
    // The bounds keep the value within int for the cast below.
    if (minutes > 1000000) return 1000000;
    if (minutes < -1000000) return -1000000;
    return static_cast<int>(minutes);
}

bool IsIdleExpired(const SessionIdleRule& rule, std::int64_t lastTime) {
    const int minutes = IdleMinutes(rule, ThreadContextMap::ParametersOrEmpty());
    // Ten minutes expire at exactly 600 seconds. A lastTime of -1 puts the last login at the start
    // of the clock's count, so it reads as long expired.
    return GetCurrentSeconds64() - lastTime >= static_cast<std::int64_t>(minutes) * 60;
}

}  // namespace sessionbank

// The variant is kept by reference and must outlive the adapter.
SessionFamily::SessionFamily(int connectType, const SessionLoginVariant& variant)
    : CBaseBank(connectType), m_variant(variant) {}

std::string SessionFamily::Shown(const std::string& text) const {
    return m_inLogin ? HiddenLoginText(text.size()) : text;
}

CBankSharedInfo& SessionFamily::Shared() { return *BankSharedInfoMap::FindOrCreate(GetBankType()); }

void SessionFamily::SetOwnHeaderLines(const std::vector<std::string>& lines) {
    // With a connector that is not a CHttpConnect the cast gives null and the lines are dropped
    // silently.
    if (auto* http = dynamic_cast<CHttpConnect*>(GetConnect())) http->SetFixedHeaderLines(lines);
}

bool SessionFamily::IsSessionExpired() {
    int last;
    {
        // The time is copied under the lock and compared outside it. The copy waits while a
        // throttled login sleeps, because SessionLogin keeps this lock during its pause.
        std::lock_guard<std::mutex> lock(m_timeLock);
        last = m_lastLogin;
    }
    return sessionbank::IsIdleExpired(m_variant.idle, last);
}

void SessionFamily::TouchLastLogin() {
    std::lock_guard<std::mutex> lock(m_timeLock);
    m_lastLogin = GetCurrentSeconds();
}

namespace {

// Clears the adapter's login flag however the login ends.
class LoginScope {
public:
    explicit LoginScope(bool& flag) : m_flag(flag) { m_flag = true; }
    ~LoginScope() { m_flag = false; }
    LoginScope(const LoginScope&) = delete;
    LoginScope& operator=(const LoginScope&) = delete;

private:
    bool& m_flag;
};

}  // namespace

// loginKind is a local copy that ExchangeLogin takes by reference, so a kind changed by
// FillLoginInfo reaches SendLogin but not the caller.
int SessionFamily::SessionLogin(const char* loginText, int loginKind, char* errBuf, int errLen) {
    // The throttle reads LGNSLP before the login text is merged into the parameters.
    const QVString slp = ThreadContextMap::ParametersOrEmpty().Get("LGNSLP");
    const long limit = slp.empty() ? 5 : slp.ToLong();
    {
        std::unique_lock<std::mutex> lock(m_timeLock);
        // With the limit at 5 and the last login 3 seconds ago, 3 < 5 holds and the thread sleeps
        // the full 5 seconds, not the remaining 2. The initial -1 causes no pause, nor does a
        // limit of 0. The lock must be released before the exchange, since TouchLastLogin takes
        // the same non-recursive mutex.
        if (static_cast<long long>(GetCurrentSeconds()) - m_lastLogin < limit) {
            platform::Clock::Default().SleepMillis(static_cast<std::int64_t>(limit) * 1000);
        }
    }
    LoginScope scope(m_inLogin);
    return Guarded(errBuf, errLen, ThrownTexts::Prefixed(m_variant.catchText), 1,
                   [&] { return ExchangeLogin(loginText, loginKind, errBuf, errLen); });
}

int SessionFamily::ExchangeLogin(const char* loginText, int& loginKind, char* errBuf, int errLen) {
    CLoginInfo* info = GetLoginInfo();
    if (!info) throw TException("登录信息对象为空");
    FillLoginInfo(loginText, &loginKind);
    QVIniPlus reply;
    if (!info->AssembleLoginMessage(reply, errBuf, errLen)) return 1;
    const std::string decoded = Base64Decode(reply.GetValue("DCLGNPCKZ", "MSGDAT", 0));
    // Keeps the text before the first NUL; without one, find returns npos and substr takes it all.
    const std::string message = decoded.substr(0, decoded.find('\0'));
    WriteLog(m_variant.requestLog + HiddenLoginText(message.size()));
    info->SetInsSeq(reply.GetValue("DCLGNPCKZ", "INSSEQ", 0));

    std::string answer;
    const int sent = SendLogin(loginKind, message, answer, errBuf, errLen);
    // Logged before sent is tested, so a failed exchange leaves its entry too.
    if (m_variant.answerLog) WriteLog(m_variant.answerLog + HiddenLoginText(answer.size()));
    if (sent != 0) return 1;

    if (m_variant.splitSession) {
        std::string id;
        std::string rest;
        if (!sessionbank::SplitSessionAnswer(answer, id, rest)) {
            return FailCode(errBuf, errLen, sessionbank::kSessionAnswerText);
        }
        // An answer without a session part leaves the stored id as it was.
        if (!id.empty()) Shared().SetSessionText(id);
        answer = rest;
    }

    // The answer goes back Base64-encoded, as the request came, and ParseLoginMessage fills the
    // same reply with the verdict read below.
    info->SetMessageData(Base64Encode(answer));
    if (!info->ParseLoginMessage(reply, errBuf, errLen)) return 1;
    if (!sessionbank::IsZeroRetcod(reply.GetValue("DCLGNPARZ", "RETCOD", 0))) {
        return FailCode(errBuf, errLen, "登录银行失败:", reply.GetValue("DCLGNPARZ", "ERRMSG", 0).c_str());
    }
    // Reached on success alone, so a failed login neither renews the idle time nor starts a new
    // pause.
    TouchLastLogin();
    return 0;
}
