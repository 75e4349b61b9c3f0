#pragma once

#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code GRB, version A over a TCP socket: a six-digit head that counts itself
// in front of the message; AGENTPAY and AGENTDEDUCT upload their batch file first. For the DWLCOD
// codes the detail file the answer names is put into it; one above MAXFIL MiB is cut into pieces
// of whole lines that the host fetches one by one (BUSETYPE GETLOCALDTLFILE) without the bank.
class CGrbaBank : public CBaseBank {
public:
    explicit CGrbaBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    static std::string BuildLocalReply(const std::string& content, const std::string& next);

protected:
    void FormatRequestLog(std::string& logText, const std::string& message) override;
    void FormatResponseLog(std::string& logText, const std::string& reply) override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool IsDownloadRequest() const;
    // AGENTPAY and AGENTDEDUCT put their batch file first; every message gets its length head.
    bool UploadBatchAndFrame(std::string& message, char* errBuf, int errLen);
    // The answer, for the DWLCOD codes with the named detail file (or its first piece) put in.
    bool AnswerWithDetailFile(const std::string& reply, const QVProperty& params, const std::string& folder,
                              char** out, char* errBuf, int errLen);
    int GetLocalDetailFile(const std::string& message, char** out, char* errBuf, int errLen);
};
