#pragma once

#include <string>

#include "core/CBaseBank.h"

class CTransFile;
struct ReceiptBatchFolders;

// Bank code BCM, version N, over HTTP: ordinary requests run the base pipeline, the login is the
// SAVE login, and electronic receipts (ELREFLAG "1") come in pages of a daily batch: one archive
// per customer and day holding one archive per account and day.
class CBcmBank : public CBaseBank {
public:
    explicit CBcmBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

private:
    int DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    // 0 the account's batch unpacked, 1 nothing to deliver, -1 failure.
    int DownloadEleFiles(CTransFile& transfer, const ReceiptBatchFolders& folders, const std::string& customer,
                         const std::string& date, const std::string& account, char* errBuf, int errLen);
};
