#pragma once

#include <string>

#include "banks/socket/common/ApReplyFamily.h"
#include "foundation/QVProperty.h"

namespace Norvabank {

// Adapter for bank code CZB, version A over a TCP socket, with two front ends chosen per request:
// the business channel (SERVIP:SENDPT) gets the host's text unchanged and answers the ap
// document, whose announced file is fetched into the answer; the draft channel (ECDSIP:ECDSPT,
// DORVELTM "ECDS") gets the text without its control block behind an eight-digit head. Login
// checks with the back end and tests the draft front end when the login text names it.
class CCzbBank : public ApReplyFamily {
public:
    explicit CCzbBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool IsEcdRequest() const;
    void InstallRev(bool draft);
    bool CheckEcdFrontConnection(const char* loginText, char* errBuf, int errLen);
};

}  // namespace Norvabank
