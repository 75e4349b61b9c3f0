#pragma once

#include <string>

#include <json/value.h>

#include "core/CBaseBank.h"

// Adapter for bank code ZGC, version N: an open API of JSON documents. The business data is
// first signed by the CFCA signing service (step 1, content type "CFCA_SIGN/1.0", same URL as
// the bank), then the whole request with the bank type's own RSA key (step 2, "RSA2"); the
// bank's answer is checked with public.cer, unpacked and handed to the host as JSON. The key
// pair lives in LocalFile.RootDir/JKS/<BNKTYP>; Login makes it once when it is missing.
class CZgcBank : public CBaseBank {
public:
    explicit CZgcBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // The compact JSON text of value with every blank and line feed removed.
    static std::string CompactWithoutBlanks(const Json::Value& value);
    // The verification string of a parsed answer (members read as texts).
    static std::string VerificationText(const std::string& bizContent, const std::string& errorCode,
                                        const std::string& errorMessage);
    // The answer object's member as a text: missing or null "", a boolean "true"/"false";
    // throws TException for a number, an array or an object.
    static std::string MemberText(const Json::Value& object, const char* name);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    std::string KeyFolder() const;
    // Login's work: the key pair made in KeyFolder when either file is missing; 0, or 1 with
    // the reason in errBuf.
    int EnsureKeyPair(char* errBuf, int errLen);
    bool SignText(std::string& text) const;
    bool VerifyText(const std::string& text, const std::string& signature) const;
};
