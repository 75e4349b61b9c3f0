#pragma once

#include <string>

#include "core/CBaseBank.h"

// PDB, version N: GB2312 packets behind a six-digit length over HTTP; the request's body is
// replaced by the INFOSEC front's signature, and a signed answer is verified back into a plain
// packet at the same front.
class CPdbBank : public CBaseBank {
public:
    explicit CPdbBank(int connectType);

    // The length-prefixed packet with the body signed; throws TException.
    static std::string SignPacket(const std::string& message);
    // The answer (without its prefix) rebuilt with the verified content; throws TException.
    static std::string VerifyPacket(const std::string& answer);
    // The front's answer field (sign or sic) for body; throws TException.
    static std::string PostToSigner(const std::string& body, bool signing);

    // The front's 240-second wait for each piece, shortened by tests only.
    static void SetSignerWaitForTesting(int seconds);

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};
