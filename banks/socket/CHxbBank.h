#pragma once

#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code HXB, version N over a TCP socket: the host's text goes out unchanged and
// the answer up to "@@@@" comes back unchanged. Electronic receipts (BUSTYP "DOWNLOADFILE") are
// answered from the local folder FLPATH, which the file transfer fills when a receipt is missing.
class CHxbBank : public CBaseBank {
public:
    explicit CHxbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

private:
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    int FetchReceiptFiles(const std::string& folder, char* errBuf, int errLen);
    int BuildReceiptFileAnswer(const std::string& folder, const std::string& fileName, char** out, char* errBuf,
                               int errLen);
};
