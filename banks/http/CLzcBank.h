#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// LZC, version N: each business request gets its own session from the bank (CONURL); the
// session key, enciphered with the enterprise's RSA key, deciphers with PRJPRI of the login
// check, and enciphers the business data with AES-ECB before the template goes to BIZURL.
class CLzcBank : public CBaseBank {
public:
    explicit CLzcBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    bool SendSessionRequest(const std::string& sessionRequest, std::string& reply, char* errBuf, int errLen);
    int SendBusinessRequest(std::string& reply, const std::string& message, const QVProperty& params, char* errBuf,
                            int errLen);

    // The business template filled from a granted session answer: false with the reason when
    // the key does not decipher or does not fit AES.
    static bool FillTemplate(const std::string& sessionAnswer, const std::string& privateKey,
                             const std::string& plain, const std::string& templateText, std::string& filled,
                             char* errBuf, int errLen);

protected:
    QVProperty PreRequestParmHandle() override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    std::string m_sessionKey;  // the last granted Key as sent; emptied when an answer is built or fails
};

}  // namespace Norvabank
