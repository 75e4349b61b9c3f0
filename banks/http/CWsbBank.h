#pragma once

#include <string>

#include "core/CBaseBank.h"

// Bank code WSB, version N, over HTTP: a TRSCOD listed in DWLCOD answers the receipt FILENAME
// from the download folder <root>/Data/<BNKTYP>, fetching the remote folder SERVPATH over the
// thread's transfer first when it is not there; read receipts are deleted, unreadable ones
// moved to <root>/Data/error.
class CWsbBank : public CBaseBank {
public:
    explicit CWsbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    int FetchReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    std::string ReadReceiptRecord(const std::string& name, const std::string& folder, char* errBuf, int errLen);
    static std::string BuildReceiptRecord(const std::string& code, const std::string& text, const std::string& path,
                                          const std::string& content);
};
