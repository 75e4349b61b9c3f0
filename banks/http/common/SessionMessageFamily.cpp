/*
 * Prepares, sends and logs messages that carry a session id, and renews the login when an adapter
 * asks for it. StartRequest records the transaction code and message, a derived
 * BuildSessionMessage can use PutSessionId and SendUtf8Document to produce the wire text, and
 * SendSessionMessage runs the exchange. The transaction code steers the logging, so it has to be
 * set before anything is logged. The last good exchange time lives in the bank type's shared
 * record, where the idle check reads it.
 */
#include "banks/http/common/SessionMessageFamily.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogMask.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/QVXmlDocument.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

SessionMessageFamily::SessionMessageFamily(int connectType, const SessionMessageVariant& variant)
    : CBaseBank(connectType), m_variant(variant) {}

int SessionMessageFamily::Login(const char* loginText, char* errBuf, int errLen) {
    int kind = 1;
    return LoginViaHost(loginText, &kind, errBuf, errLen);
}

int SessionMessageFamily::SendSessionMessage(const std::string& sessionId, const std::string& message,
                                            std::string& answer, char* errBuf, int errLen) {
    SendSteps steps{[&](char* buf, int len) {
        return banksteps::GuardedHook(buf, len, httpframe::kSendCatch,
                                      [&] { return BuildSessionMessage(sessionId, message, buf, len); });
    }};
    // Conversion and logging hang on the answer step, so they work on the reply in place while
    // SendWithParams is still running. The lambdas capture locals by reference, which holds
    // because steps is used within this call alone.
    steps.onAnswer = [this](std::string& reply) {
        using AnswerCode = SessionMessageVariant::AnswerCode;
        if (m_variant.answerCode == AnswerCode::kConverted) Utf8ToAnsi(reply);
        std::string logged = reply;
        if (m_variant.answerCode == AnswerCode::kLoggedOnly) Utf8ToAnsi(logged);
        WriteLog("[Response]: \r\n" + Shown(logged));
    };
    const int result = SendWithParams(PreRequestParmHandle(), answer, errBuf, errLen, steps);
    if (result == 0) BankSharedInfoMap::FindOrCreate(GetBankType())->SetLastExchangeTime(GetCurrentSeconds64());
    return result;
}

std::string SessionMessageFamily::StartRequest(const std::string& header, const std::string& message, char* errBuf,
                                              int errLen) {
    NeedSleep(message, errBuf, errLen);
    const std::string trsCode = QVProperty(header).Get("TRSCOD");
    // Must precede WriteRequestLog: LoginTraffic reads this code, and a stale one could log a
    // login message in full.
    SetTrsCode(trsCode);
    WriteRequestLog(header, message, LoginTraffic());
    SetRequestMessage(message);
    return trsCode;
}

bool SessionMessageFamily::PutSessionId(QVXmlDocument& doc, const std::string& message, const std::string& parent,
                                       const char* name, const std::string& sessionId, char* errBuf, int errLen) {
    // An empty message skips the load, so the id goes into doc as the caller prepared it.
    if (!message.empty() && !doc.LoadXmlFile(message, nullptr, 0)) {
        return Fail(errBuf, errLen, "加载XML数据失败");
    }
    const std::string path = parent + "/" + name;
    // For parent "A/B" and name "ID" the path is "A/B/ID". The first such node is removed before
    // the new one is created, so a message sent again after a new login does not keep the old id
    // beside it.
    if (doc.HasSelectNode(nullptr, path, 0)) doc.RemoveNode(nullptr, path, 0);
    if (doc.CreateNodeElement(errBuf, name, sessionId, parent, errLen)) return true;
    // The wrapper says nothing when the path selects no node.
    if (!errBuf || errLen <= 0 || errBuf[0] == '\0') SetErrorText(errBuf, errLen, "请求报文缺少" + parent + "节点");
    return false;
}

bool SessionMessageFamily::SendUtf8Document(const char* declaration, QVXmlDocument& doc, char* errBuf, int errLen) {
    std::string text = declaration + doc.GetXml(nullptr, 0);
    // Logged before AnsiToUtf8 changes text in place, so the log keeps the system code page.
    WriteLog("[PreRequestSendDataHandle]: \r\n" + Shown(text));
    AnsiToUtf8(text);
    // The qualified call goes to the base version even when an adapter overrides this hook.
    return CBaseBank::PreRequestSendDataHandle(text, errBuf, errLen);
}

bool SessionMessageFamily::LoginTraffic() const { return GetTrsCode() == "LOGIN" || GetTrsCode() == "LOGOUT"; }

std::string SessionMessageFamily::Shown(const std::string& text) const {
    // The login branch passes on the length alone, so no part of the text can reach the log.
    return LoginTraffic() ? HiddenLoginText(text.size()) : TagBreaks(text);
}

bool SessionMessageFamily::LoginAgain(const char* logText, const std::string& trsCode, const std::string& message,
                                     char* errBuf, int errLen) {
    WriteLog(logText);
    // The temporary parameter text lives until the full expression ends, so the pointer stays
    // valid throughout Login.
    const int relogin = Login(sessionbank::ThreadParametersText().c_str(), errBuf, errLen);
    // The nested login replaced both.
    SetTrsCode(trsCode);
    // Both are put back even when the login failed, so the caller's later log lines follow the
    // interrupted request's code again.
    SetRequestMessage(message);
    return relogin != 1;
}

bool SessionMessageFamily::IsSessionExpired() {
    return sessionbank::IsIdleExpired(m_variant.idle,
                                      BankSharedInfoMap::FindOrCreate(GetBankType())->GetLastExchangeTime());
}
