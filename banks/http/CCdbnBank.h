#pragma once

#include <string>

#include "core/CBaseBank.h"

// CDB: XML in UTF-8 both ways; on NEDSIG "1" the message without its <KPXDATA> block goes to
// the HTTP signing server, whose whole answer is added as Signature/DN under the root.
class CCdbnBank : public CBaseBank {
public:
    explicit CCdbnBank(int connectType);

protected:
    // The thread's CMDSTR becomes its URLPRM at every request, then the base rule.
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool PrepareBody(const std::string& message, char* errBuf, int errLen);
    // unsignedXml with the signing server's DN added, in UTF-8 behind the declaration.
    bool SignBody(const std::string& unsignedXml, char* errBuf, int errLen);
};
