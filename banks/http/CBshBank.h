#pragma once

#include <string>

#include "banks/http/common/SessionFamily.h"

// Adapter for bank code BSH, version N: servlet form posts (dse_sessionId, opName, reqData)
// with one session per bank type; signatures from the socket signing server at SERVIP.
class CBshBank : public SessionFamily {
public:
    explicit CBshBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    int SendLogin(int loginKind, const std::string& message, std::string& answer, char* errBuf,
                  int errLen) override;

private:
    int SendToBank(int kind, const std::string& data, std::string& reply, char* errBuf, int errLen);
    QVProperty BuildConnectParams(int kind);
    std::string PrepareMessage(const std::string& message);
    std::string EncodeReqData(const std::string& text);

    std::string m_opName;
    std::string m_signFlag;
};
