#pragma once
#include <string>

#include "core/CBaseBank.h"

// Adapter for the standard exchange (BNKTYP STD): the host's message already is the bank's
// message and goes out over the HTTP connector that the factory chose. With ISSIGN "true" the
// Base64 content of its <CONFIG> element first gets the item "SIGNDA=<signature> ;" in front,
// the signature coming from the HTTP signing server at SIGNIP and SIGNPT.
class CStdBank : public CBaseBank {
public:
    explicit CStdBank(int connectType);

    // Signs data at the signing server; false with the reason in errBuf. Never gives true with
    // an empty signature.
    bool SignData(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    // CMDSTR of the thread becomes URLPRM before every request.
    QVProperty PreRequestParmHandle() override;
    // Signs when ISSIGN is "true"; a message that cannot be signed is not sent.
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};
