#pragma once

#include <string>
#include <vector>

#include "core/CBaseBank.h"

// Adapter for bank code SDB, version N over a TCP socket: business requests take the base
// pipeline with the host's 222-byte head, answers come back with theirs. Electronic receipts
// (ELREFLAG "1") never reach the socket: the receipt file or ZIP archive is fetched through the
// transfer and answered in Base64 records, as many as MAXPKT allows; files too large, or that
// cannot be read, go to the error folder.
class CPabBank : public CBaseBank {
public:
    explicit CPabBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

    // The name up to its last "." (all of it without one).
    static std::string GetArchiveFolderName(const std::string& fileName);

private:
    int DownloadReceiptArchive(const std::string& message, char** out, char* errBuf, int errLen);
    bool DownloadCurrentReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    void BuildReceiptPage(const std::string& totalNumber, const std::vector<std::string>& files, char** out,
                          char* errBuf, int errLen);
    int BuildErrorAnswer(char** out, const char* errText);
    bool UnpackReceiptArchive(const std::string& zipPath, const std::string& destDir, char* errBuf, int errLen);
    bool MoveToErrorFolder(const std::string& name, const std::string& sourcePath, std::string& text);
};
