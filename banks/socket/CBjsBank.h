#pragma once

#include "banks/socket/common/ApReplyFamily.h"

// Adapter for bank code BJS, version A over a TCP socket: the host text carries its own head
// and ends at "</ap>", optionally followed by a file to write ("file_name=", "file_content=");
// a GBK ap answer may name a file. Receipt requests (BUSTYP listed in DWLCOD) are answered
// from a receipt archive fetched by path, without the bank.
class CBjsBank : public ApReplyFamily {
public:
    explicit CBjsBank(int connectType);
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;

private:
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    // Steps of DownloadReceipt: true with the receipt's Base64 text, or false with errBuf set.
    bool ReadReceipt(const std::string& zipName, const std::string& fileName, std::string& content, char* errBuf,
                     int errLen);
    static void BuildReceiptAnswer(const std::string& code, const std::string& message, const std::string& fileName,
                                   const std::string& content, char** out);
};
