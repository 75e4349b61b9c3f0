#pragma once
// What the adapters share whose every message carries the bank type's session id while the
// back end builds and judges their login (NBB, SRB, GZB): the back-end login, one exchange
// with the front end, the idle check and the rule that login traffic shows in the log by its
// size only. Each differs in its row and in how it builds its session message.
#include <string>

#include "banks/http/common/SessionFamily.h"
#include "core/CBaseBank.h"

class QVXmlDocument;

struct SessionMessageVariant {
    // Where the answer's UTF-8 turns into the system code page.
    enum class AnswerCode {
        kAsSent,       // nowhere: the answer is GBK
        kConverted,    // in the answer itself, before the log and the hand-over
        kLoggedOnly,   // in its log line only; the host gets it as sent
    };
    SessionIdleRule idle;
    AnswerCode answerCode = AnswerCode::kAsSent;
};

class SessionMessageFamily : public CBaseBank {
public:
    // The back-end login (LoginViaHost, kind 1).
    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    SessionMessageFamily(int connectType, const SessionMessageVariant& variant);

    // The request's parameters go to the connector, BuildSessionMessage puts message with
    // sessionId in place, the front end answers into answer; a good send renews the bank
    // type's exchange time. The answer is logged as "[Response]: " + Shown. 0, or 1 with the
    // reason in errBuf; an exception of BuildSessionMessage is "处理发送报文错误 " + its message.
    int SendSessionMessage(const std::string& sessionId, const std::string& message, std::string& answer,
                           char* errBuf, int errLen);
    // Hands the wire text of message, carrying sessionId, to the connector; false with errBuf.
    virtual bool BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf,
                                     int errLen) = 0;

    // The start of a request: the pause, TRSCOD, the "[Request]" entry (by size on a login leg)
    // and the request message. Returns the TRSCOD.
    std::string StartRequest(const std::string& header, const std::string& message, char* errBuf, int errLen);
    // Loads message into doc (an empty one stays empty) and puts sessionId into it as element
    // name under parent, in place of an earlier one; false with errBuf when parent is missing.
    bool PutSessionId(QVXmlDocument& doc, const std::string& message, const std::string& parent, const char* name,
                      const std::string& sessionId, char* errBuf, int errLen);
    // Logs doc behind declaration and hands it to the connector in UTF-8.
    bool SendUtf8Document(const char* declaration, QVXmlDocument& doc, char* errBuf, int errLen);

    // Whether the request in progress is a login or logout leg.
    bool LoginTraffic() const;
    // The text with a line break between elements or, on a login leg, only its size.
    std::string Shown(const std::string& text) const;
    // Whether the bank type's last good exchange lies the row's idle time or more behind.
    bool IsSessionExpired();
    // Logs logText and logs in again with the thread's parameters; the interrupted request then
    // goes on with its own trsCode and message. False when the login failed (errBuf says why).
    bool LoginAgain(const char* logText, const std::string& trsCode, const std::string& message, char* errBuf,
                    int errLen);

private:
    const SessionMessageVariant& m_variant;  // static storage
};
