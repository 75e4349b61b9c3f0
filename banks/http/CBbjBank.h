#pragma once

#include <string>

#include "banks/http/common/SessionFamily.h"

// Adapter for bank code BBJ, version N: servlet form posts "reqData=..." with one session per
// bank type; logins and payments signed by the INFOSEC signing front.
class CBbjBank : public SessionFamily {
public:
    explicit CBbjBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Logout(char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    int SendLogin(int loginKind, const std::string& message, std::string& answer, char* errBuf,
                  int errLen) override;

private:
    int SendRequest(const std::string& trsCode, const std::string& msg, char** out, char* errBuf, int errLen);
    // Sends body in the session, logging in first when it has expired; a request the bank turned
    // away for a timed-out session fails once the new session stands.
    int SendInSession(const std::string& trsCode, const std::string& body, std::string& reply, char* errBuf,
                      int errLen);
    int SendToBank(int kind, const std::string& body, std::string& reply, char* errBuf, int errLen);
    QVProperty BuildConnectParams(int kind);
    bool ReadOpName(const std::string& message, char* errBuf, int errLen);
    std::string EncodeReqData(const std::string& message);

    std::string m_opName;
};
