#pragma once

#include <string>

#include "core/CBaseBank.h"

class CTransFile;
struct ReceiptBatchFolders;

// Bank code GDB, version A, over HTTP: the host's whole message posted as the form field
// "cgb_data", the SAVE login, and electronic receipts (ELREFLAG "1") copied from one remote
// folder per account and day and handed over in pages of a GBK <ROOT> document.
class CGdbaBank : public CBaseBank {
public:
    explicit CGdbaBank(int connectType);
    CGdbaBank();

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    int DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    // 0 fetched, 1 nothing to deliver, -1 failure.
    int DownloadEleFiles(CTransFile& transfer, const ReceiptBatchFolders& folders, const std::string& account,
                         const std::string& date, const std::string& fileName, char* errBuf, int errLen);
};
