#pragma once

#include <mutex>
#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code CCB, version T: form posts built from the host's name/value lines, the
// bank's length-prefixed signature and data turned into <ResponseData>, and a login that first
// records the connection for the host and asks the back end whether the key exchange is done.
class CCcbtBank : public CBaseBank {
public:
    explicit CCcbtBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Logout(char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    void FormatResponseLog(std::string& logText, const std::string& reply) override;

private:
    bool IsFileCode() const;
    bool KeyExchangeDone(char* errBuf, int errLen);

    int m_lastLogin = -1;
    std::mutex m_loginLock;
    std::mutex m_reportLock;
};

// The form body of postPram's lines and LGNBNK ("a=1&b=x+y&chanl_cust_no=C01").
std::string BuildCcbtForm(const std::string& postPram, const std::string& lgnbnk);
// The host's answer for a bank reply: true with the <ResponseData> text; false with the reason.
bool ConvertCcbtReply(const std::string& reply, std::string& answer, std::string& reason);
