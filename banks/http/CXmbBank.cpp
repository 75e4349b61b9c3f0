/*
 * Keeps one session per bank type in the shared CBankSharedInfo: its id, a time-out flag and the
 * time of the last good exchange. Request handles LOGIN and LOGOUT directly; for other codes it
 * first checks IsSessionExpired and logs in again if needed. FrameMessage then puts in the id and
 * the signature before the base class sends the text. The answer updates the shared state, which
 * decides whether the next request needs a login.
 */
#include "banks/http/CXmbBank.h"

#include "banks/http/common/HttpSignExchange.h"
#include "banks/http/common/SessionFamily.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace {

const char kSessionPlaceholder[] = "sessionId";
const char kSignMarker[] = "|sign=true|#";
const char* const kTimeOutAnswers[] = {"-1|EBLN0000|会话已超时，请重新登录|#", "-1|EBLN0000|会话超时|#"};
constexpr long kDefaultIdleSeconds = 600;

}  // namespace

CXmbBank::CXmbBank(int connectType) : CBaseBank(connectType) {}

// Resets the shared session before the login goes out: "-1" is also the id that Request frames
// into a LOGIN message, and flag 0 takes back the time-out mark. The new id is stored by the LOGIN
// branch of Request.
int CXmbBank::Login(const char* loginText, char* errBuf, int errLen) {
    CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
    shared.SetSessionText("-1");
    shared.SetSessionFlag(0);
    int kind = 1;
    return LoginViaHost(loginText, &kind, errBuf, errLen);
}

int CXmbBank::Logout(char* errBuf, int errLen) {
    int kind = 2;
    return LoginViaHost(sessionbank::ThreadParametersText().c_str(), &kind, errBuf, errLen);
}

// With id "S1", "sessionId|A|sign=true|#DATA" first becomes "S1|A|sign=true|#DATA"; then "DATA"
// alone is signed and the result is "S1|A|#" plus the signature. The placeholder counts only at
// position 0, and a message without the marker goes out unsigned with result 0.
int CXmbBank::FrameMessage(const std::string& message, const std::string& sessionId, std::string& framed,
                           char* errBuf, int errLen) {
    framed = message;
    if (framed.compare(0, sizeof kSessionPlaceholder - 1, kSessionPlaceholder) == 0) {
        framed = sessionId + framed.substr(sizeof kSessionPlaceholder - 1);
    }
    const std::size_t marker = framed.find(kSignMarker);
    if (marker == std::string::npos) return 0;
    std::string signature;
    if (!HttpSign(kXmbSign, framed.substr(marker + sizeof kSignMarker - 1), signature, errBuf, errLen)) return 1;
    framed = framed.substr(0, marker) + "|#" + signature;
    return 0;
}

int CXmbBank::Request(const char* header, const char* message, char** out, char* errBuf, int errLen) {
    const std::string head = header ? header : "";
    const std::string msg = message ? message : "";
    const std::string trsCode = QVProperty(head).Get("TRSCOD");
    CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
    std::string framed;
    // This branch returns before the expiry check, so a LOGIN passing through here cannot start
    // another login.
    if (trsCode == "LOGIN" || trsCode == "LOGOUT") {
        const bool login = trsCode == "LOGIN";
        if (FrameMessage(msg, login ? "-1" : shared.GetSessionText(), framed, errBuf, errLen) != 0) return 1;
        const int result = CBaseBank::Request(head.c_str(), framed.c_str(), out, errBuf, errLen);
        if (result == 0) {
            shared.SetLastExchangeTime(GetCurrentSeconds64());
            if (login && out && *out) {
                const std::string answer = *out;
                // The id is the text before the first bar: "S1|0|#" gives "S1". An answer without
                // a bar leaves the stored id as it was.
                const std::size_t bar = answer.find('|');
                if (bar != std::string::npos) shared.SetSessionText(answer.substr(0, bar));
            }
        }
        return result;
    }
    if (IsSessionExpired()) {
        WriteLog("登录已超时，执行登录");
        const int login = Login(sessionbank::ThreadParametersText().c_str(), errBuf, errLen);
        if (login != 0) {
            WriteLog("登录失败");
            return login;
        }
        WriteLog("登录成功");
    }
    // The id is read after the possible login above, so a fresh session is used at once.
    if (FrameMessage(msg, shared.GetSessionText(), framed, errBuf, errLen) != 0) return 1;
    const int result = CBaseBank::Request(head.c_str(), framed.c_str(), out, errBuf, errLen);
    if (result == 0 && out && *out) {
        const std::string answer = *out;
        bool timedOut = false;
        // The time-out texts may stand anywhere in the answer. The host still gets this answer
        // with result 0; the flag makes the next request log in first.
        for (const char* text : kTimeOutAnswers) timedOut = timedOut || answer.find(text) != std::string::npos;
        // A good exchange keeps the session alive; only Login clears the bank's time-out mark.
        if (timedOut) {
            shared.SetSessionFlag(1);
        } else {
            shared.SetLastExchangeTime(GetCurrentSeconds64());
        }
    }
    return result;
}

bool CXmbBank::IsSessionExpired() {
    const CBankSharedInfo& shared = *BankSharedInfoMap::FindOrCreate(GetBankType());
    if (shared.GetSessionFlag() != 0) return true;
    const QVString outtim = ThreadContextMap::ParametersOrEmpty().Get("OUTTIM");
    const long limit = outtim.empty() ? kDefaultIdleSeconds : outtim.ToLong();
    // The limit itself still counts as alive: with 600, a pause of 600 seconds passes and 601
    // means a new login.
    return GetCurrentSeconds64() - shared.GetLastExchangeTime() > static_cast<std::int64_t>(limit);
}
