#pragma once

#include <mutex>
#include <string>

#include "banks/http/common/SessionFamily.h"

// Adapter for bank code HFB, version A: HFBankData over HTTP with a session id per thread in
// the URL, messages signed and answers verified through the HTTP signing server.
class CHfbBank : public SessionFamily {
public:
    explicit CHfbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Logout(char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    int SendLogin(int loginKind, const std::string& message, std::string& answer, char* errBuf,
                  int errLen) override;

private:
    int SendRequest(const std::string& trsCode, const std::string& msg, bool loginTraffic, char** out, char* errBuf,
                    int errLen);
    bool PrepareBody(const std::string& message, char* errBuf, int errLen);
    // The message as HFBankData behind the declaration, signed when SIGNFLAG asks for it and
    // without its KPXDATA block.
    bool BuildBodyText(const std::string& message, std::string& text, char* errBuf, int errLen);
    int SendToBank(const std::string& message, std::string& reply, char* errBuf, int errLen);
    QVProperty BuildConnectParams(const std::string& message);
    bool SignData(const std::string& data, std::string& signature, char* errBuf, int errLen);
    bool VerifySign(const std::string& data, char* errBuf, int errLen);

    std::string m_sessionId;
};
