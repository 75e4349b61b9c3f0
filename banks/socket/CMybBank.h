#pragma once

#include "banks/socket/common/BodyFileFamily.h"

// Adapter for bank code MYB, version N over a TCP socket: framed as CDgbBank; a file the answer
// names with file_flag goes into it in Base64. FILEFLAG "2" asks for a receipt, which is fetched
// from DLPATH/ELEDAT on the transfer side and answered without the bank.
class CMybBank : public BodyFileFamily {
public:
    explicit CMybBank(int connectType);
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    // Always 0, with the success or the failure answer in *out.
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    bool ReadReceipt(const std::string& message, std::string& fileName, std::string& bytes, char* errBuf, int errLen);
};
