#pragma once

#include <string>

#include "core/CBaseBank.h"

// ICB, version A: a form posted to the bank's CMP servlet, payments carrying the INFOSEC
// front's signature in reqData; the answer comes Base64-encoded after "reqData=".
class CIcbaBank : public CBaseBank {
public:
    explicit CIcbaBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    bool IsEReceiptRequest(const std::string& message) const;
    // 0 with an answer from a readable receipt or the receipt centre; 1 otherwise.
    int DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    // Fetches the ".zip" archives of SVPATH into DLPATH, moves them to SVRDLD and unpacks them.
    bool DownloadEleFiles(char* errBuf, int errLen);
    static bool IsZipFile(const std::string& name);

    // Every SignTime element stamped with the local time as 17 digits.
    static void StampSignTime(std::string& message);
    // The form head up to and including "&reqData=".
    static std::string BuildFormHead(const std::string& message, const std::string& trsCode);
    // The decoded answer after "reqData="; throws TException with the failure text.
    static std::string ParseAnswer(const std::string& reply);
    // One signing exchange; false with the reason in errBuf. The signature is never empty.
    bool InfosecSign(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    // The form sent for message, signed where its code asks; throws TException.
    std::string BuildRequestBody(const std::string& message);
    // DownloadEleFiles' work; false with the reason in errBuf.
    bool FetchEleArchives(char* errBuf, int errLen);
};
