#pragma once
// What the session adapters share: the back-end login transaction they run themselves (the back
// end builds the bank's login message, the adapter carries it, the back end reads the answer),
// the LGNSLP throttle, the idle check, the bank type's shared session and the rule that login
// traffic never reaches the log. Each adapter differs only in its SessionLoginVariant row and
// in how one login exchange goes out.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/CBaseBank.h"
#include "foundation/QVProperty.h"

class CBankSharedInfo;

// Idle time-out in minutes: key's value when it is set (and, when capped, below the default),
// else defaultMinutes. Zero or a negative value expires every check.
struct SessionIdleRule {
    const char* key = "OUTTIM";  // "OUTTIM", "SESOUT"
    int defaultMinutes = 10;
    bool capped = true;          // only values below the default take effect
};

struct SessionLoginVariant {  // the defaults are the members' common case
    const char* requestLog = "[Request]:LOGIN\r\n";  // put before the (hidden) login message
    const char* answerLog = nullptr;  // put before the (hidden) answer; null: none
    bool splitSession = true;         // an answer with "|<" is session id "|" answer
    const char* catchText = "登录失败,原因:";  // put before an exception's message
    SessionIdleRule idle;
};

namespace sessionbank {
// The calling thread's parameters as a login text ("K=V ;K=V").
std::string ThreadParametersText();
// The calling thread's parameter key, set in its own record (the adapter keeps them current).
void SetThreadParameter(const std::string& key, const std::string& value);
// Whether a DCLGNPARZ RETCOD means logged in: present, all digits and zero.
bool IsZeroRetcod(const std::string& retcod);
// Minutes of rule for the thread's parameters.
int IdleMinutes(const SessionIdleRule& rule, const QVProperty& params);
// Whether lastTime (seconds; -1 never) lies idle minutes of rule or more behind now.
bool IsIdleExpired(const SessionIdleRule& rule, std::int64_t lastTime);
// A login answer "id|answer...": true with the first two pieces of answer split at every "|"
// (empty ones dropped) when answer holds "|<", or true with answer unchanged and id empty when
// it does not; false when it holds "|<" but gives fewer than two pieces.
bool SplitSessionAnswer(const std::string& answer, std::string& id, std::string& rest);
// "获取sessionid失败,原因：登录应答报文异常。"
extern const char* const kSessionAnswerText;
// The empty-signature text of the session adapters.
extern const char* const kEmptySignText;
}  // namespace sessionbank

class SessionFamily : public CBaseBank {
protected:
    SessionFamily(int connectType, const SessionLoginVariant& variant);

    // The whole session login; 0 logged in, 1 with the reason in errBuf.
    int SessionLogin(const char* loginText, int loginKind, char* errBuf, int errLen);
    // One login exchange: the bank's login message out, its answer back; 0 or 1 with errBuf.
    virtual int SendLogin(int loginKind, const std::string& message, std::string& answer, char* errBuf,
                          int errLen) = 0;

    bool IsSessionExpired();
    void TouchLastLogin();
    // True while a login runs: log lines then show sizes only (see Shown).
    bool InLogin() const { return m_inLogin; }
    std::string Shown(const std::string& text) const;
    // This bank type's shared record (the adapter's BNKTYP).
    CBankSharedInfo& Shared();
    // Header lines of the adapter's own for every later request of its HTTP connector, of
    // either connector type (CHttpConnect::SetFixedHeaderLines).
    void SetOwnHeaderLines(const std::vector<std::string>& lines);

private:
    // SessionLogin's exchange: the login message assembled, sent and its answer read; 0, or 1
    // with the reason in errBuf.
    int ExchangeLogin(const char* loginText, int& loginKind, char* errBuf, int errLen);

    const SessionLoginVariant& m_variant;
    std::mutex m_timeLock;  // the last login time; held through the LGNSLP sleep
    int m_lastLogin = -1;
    bool m_inLogin = false;
};
