#pragma once

#include <cstdint>
#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Adapter for bank code SZR, version N: every message is a BHpay document whose Envelope
// carries an enveloped XML signature made with the customer's RSA key (kept enciphered with
// the login password in LocalFile.RootDir/JKS/<BNKTYP>/private.pem, fetched from the back end
// when missing). Business requests carry the token the bank grants at login; it is renewed
// after nine tenths of its stated lifetime, under the class lock, by a full login.
class CSzrBank : public CBaseBank {
public:
    explicit CSzrBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

    // Base64 SHA-1 of the canonical form of message's Envelope; false with "计算SHA1值失败！".
    static bool EnvelopeDigest(const std::string& message, std::string& digest, std::string& reason);
    // The SignedInfo text that is signed (its own canonical form) for a digest value.
    static std::string SignedInfoText(const std::string& digest);
    // ExpiredIn's seconds: leading blanks, then digits up to the first other character; false
    // for a sign, no digit or a value above 2^31 - 1.
    static bool ReadExpiredIn(const std::string& text, std::int64_t& seconds);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    int LoginLocked(const char* loginText, char* errBuf, int errLen);
    bool RequestToken(const std::string& name, const std::string& message, std::string& answer, std::string& token,
                      std::int64_t& expiry, char* errBuf, int errLen);
    bool SignEnvelope(std::string& message, std::string& reason) const;
    bool ReadPrivateKey(std::string& pem, std::string& reason) const;
    std::string KeyFolder() const;
};

}  // namespace Norvabank
