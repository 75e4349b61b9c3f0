#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code ZZR, version N, over HTTP in UTF-8: the KPXDATA BNKDATASRC JSON goes as the body
// and, encoded, as the URL query; with SIGNFLAG "1" its member "SIGNATUREDATA":"<SIGNDATASRC>"
// first takes the signature of the socket signing server on the bank's host.
class CZzrBank : public CBaseBank {
public:
    explicit CZzrBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    bool BuildSendData(const std::string& message, std::string& sendText, char* errBuf, int errLen);
    QVProperty MakeConnectParam(const std::string& sendText);
    // Throws TException on network failures.
    bool CallSignServer(const std::string& data, std::string& signature, char* errBuf, int errLen);

private:
    // With SIGNFLAG "1" and a SIGNDATASRC, text's SIGNATUREDATA member signed; false with the
    // reason in errBuf.
    bool PutSignature(std::string& text, char* errBuf, int errLen);
    // Request's work: the whole exchange of messageText; 0, or 1 with the reason in errBuf.
    int SendJsonRequest(std::string& messageText, const std::string& headerText, char** out, char* errBuf,
                        int errLen);
};

// text with every member "SIGNATUREDATA":"<source>" (no blank anywhere) holding signature in
// place of source; false when text has no such member.
bool ReplaceSignatureMember(const std::string& text, const std::string& source, const std::string& signature,
                            std::string& out);

}  // namespace Norvabank
