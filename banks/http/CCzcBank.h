#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// CZC: XML whose SIGNOD part is signed as its SHA-1 digest by the socket signing server into
// <signData>, framed by 8 digits of length and the 12-character user name; the answer's
// signature is checked the same way.
class CCzcBank : public CBaseBank {
public:
    explicit CCzcBank(int connectType);

    // The SHA-1 (40 lower-case hex digits) of the SIGNOD part of message; false with the
    // reason in errBuf for a bad SIGNOD or RESNOD or an empty part.
    bool DigestSignedNode(const std::string& message, std::string& digest, char* errBuf, int errLen);

protected:
    // No handler of its own: an exception is the pipeline's to report.
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};

// The 20-character frame of a message: its byte length in 8 digits and the user name filled
// with blanks to 12. Throws TException "发送报文过长！" or "企业机构标识过长！".
std::string CzcFrame(const std::string& message);

}  // namespace Norvabank
