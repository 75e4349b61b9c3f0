/*
 * Sends messages that carry a session id and keeps the time of the last good exchange in the
 * record of the bank type. A derived adapter builds the wire text in BuildSessionMessage, which
 * SendSessionMessage passes to SendWithParams as a step. The idle check reads the stored time
 * back, and the current TRSCOD decides how much of an answer the log shows.
 */
#include "banks/http/common/SessionMessageBank.h"

#include "foundation/Encoding.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

CSessionMessageBank::CSessionMessageBank(int connectType, const SessionMessageVariant& variant)
    : CBaseBank(connectType), m_variant(variant) {}

int CSessionMessageBank::Login(const char* loginText, char* errBuf, int errLen) {
    int kind = 1;
    return LoginViaHost(loginText, &kind, errBuf, errLen);
}

int CSessionMessageBank::SendSessionMessage(const std::string& sessionId, const std::string& message,
                                            std::string& answer, char* errBuf, int errLen) {
    const int result = SendWithParams(
        PreRequestParmHandle(), answer, errBuf, errLen,
        {[&](char* buf, int len) { return BuildSessionMessage(sessionId, message, buf, len); }});
    // A failed send leaves the old time standing, so it does not prolong the session.
    if (result == 0) BankSharedInfoMap::FindOrCreate(GetBankType())->SetLastExchangeTime(GetCurrentSeconds64());
    using AnswerCode = SessionMessageVariant::AnswerCode;
    // Converting before the copy is taken makes the log line and the caller's answer agree;
    // kLoggedOnly converts the copy alone. Both happen whatever the result.
    if (m_variant.answerCode == AnswerCode::kConverted) Utf8ToAnsi(answer);
    std::string logged = answer;
    if (m_variant.answerCode == AnswerCode::kLoggedOnly) Utf8ToAnsi(logged);
    WriteLog("[Response]: \r\n" + Shown(logged));
    return result;
}

bool CSessionMessageBank::LoginTraffic() const { return GetTrsCode() == "LOGIN" || GetTrsCode() == "LOGOUT"; }

std::string CSessionMessageBank::Shown(const std::string& text) const {
    return LoginTraffic() ? sessionbank::HiddenText(text) : QVString(text).Replace("><", ">\r\n<");
}

bool CSessionMessageBank::IsSessionExpired() {
    return sessionbank::IsIdleExpired(m_variant.idle,
                                      BankSharedInfoMap::FindOrCreate(GetBankType())->GetLastExchangeTime());
}
