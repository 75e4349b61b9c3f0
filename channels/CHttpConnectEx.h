#pragma once
#include <string>

#include "channels/CHttpConnect.h"
#include "platform/HttpClient.h"

// Connector of connection type 4: carries the HTTP or HTTPS exchange out itself with the
// settings of CHttpConnect and answers the body of any status. Used by one thread at a time;
// every exchange opens and closes its own connection.
class CHttpConnectEx : public CHttpConnect {
public:
    CHttpConnectEx();
    ~CHttpConnectEx() override;

    // 0 with the answer body appended to reply; 1 with the failing step's text in errBuf.
    int Send(std::string& reply, char* errBuf, int errLen) override;
    // The same exchange, going on without a client certificate when the server asks for one:
    // body appended, head replaced by the raw answer head (at most 5000 bytes). 0 for status
    // 200; another status gives its number with "对端返回失败，状态码%s: %s" in errBuf; a failed
    // step gives 1 with "HTTP交互失败：" and the step's text.
    int SendAndGetHead(std::string& body, std::string& head, char* errBuf, int errLen);

    // The status code and text of the last Send or SendAndGetHead that got an answer head;
    // both empty before the first and after one that failed before its answer.
    const std::string& LastStatusCode() const { return m_lastStatusCode; }
    const std::string& LastStatusText() const { return m_lastStatusText; }

protected:
    // The failure text of each step, each followed by the reason.
    struct StepTexts {
        const char* open;
        const char* timeouts;
        const char* connect;
        const char* openRequest;
        const char* send;
        const char* receive;
    };
    // Those of Send, which CHttpConnectExHead shares.
    static const StepTexts kSendSteps;
    // Opens, sets the time-outs, connects, opens and sends the request and waits for the
    // answer head. False with the failing step's text and reason in *failure.
    bool Exchange(platform::HttpClient& http, const StepTexts& texts, platform::ClientCertificateRequest certificate,
                  std::string* failure) const;

private:
    // Read from http after a received answer head.
    void KeepStatus(platform::HttpClient& http);

    std::string m_lastStatusCode;
    std::string m_lastStatusText;
};
