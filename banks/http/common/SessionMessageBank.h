#pragma once
// What the adapters share whose every message carries the bank type's session id while the
// back end builds and judges their login (NBB, SRB, GZB): the back-end login, one exchange
// with the front end, the idle check and the rule that login traffic shows in the log by its
// size only. Each differs in its row and in how it builds its session message.
#include <string>

#include "banks/http/common/SessionBank.h"
#include "core/CBaseBank.h"

struct SessionMessageVariant {
    // Where the answer's UTF-8 turns into the system code page.
    enum class AnswerCode {
        kAsSent,       // nowhere: the answer is GBK
        kConverted,    // in the answer itself, before the log and the hand-over
        kLoggedOnly,   // in its log line only; the host gets it as sent
    };
    SessionIdleRule idle;
    AnswerCode answerCode;
};

class CSessionMessageBank : public CBaseBank {
public:
    // The back-end login (LoginViaHost, kind 1).
    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    CSessionMessageBank(int connectType, const SessionMessageVariant& variant);

    // The request's parameters go to the connector, BuildSessionMessage puts message with
    // sessionId in place, the front end answers into answer; a good send renews the bank
    // type's exchange time. The answer is logged as "[Response]: " + Shown. 0, or 1 with the
    // reason in errBuf.
    int SendSessionMessage(const std::string& sessionId, const std::string& message, std::string& answer,
                           char* errBuf, int errLen);
    // Hands the wire text of message, carrying sessionId, to the connector; false with errBuf.
    virtual bool BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf,
                                     int errLen) = 0;

    // Whether the request in progress is a login or logout leg.
    bool LoginTraffic() const;
    // The text with a line break between elements or, on a login leg, only its size.
    std::string Shown(const std::string& text) const;
    // Whether the bank type's last good exchange lies the row's idle time or more behind.
    bool IsSessionExpired();

private:
    const SessionMessageVariant& m_variant;  // static storage
};
