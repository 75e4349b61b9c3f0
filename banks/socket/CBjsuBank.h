#pragma once

#include "banks/socket/common/ApReplyFamily.h"

// Adapter for bank code BJS, version U over a TCP socket: the control block may upload
// file_content as file_name and is cut; a ten-digit head with type code ("10" when the rest
// announces a file) goes in front. The bank's answer starts with its type code, which the host
// does not get; the rest is an ap answer that may name a file. Receipt requests are answered
// from a fetched archive without the bank.
class CBjsuBank : public ApReplyFamily {
public:
    explicit CBjsuBank(int connectType);
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    void FormatRequestLog(std::string& logText, const std::string& message) override;
    std::string AnswerLogText(const std::string& result) override;
    // The answer without the bank's type code in front.
    std::string HostAnswer(const std::string& result) override;

private:
    // A receipt request (BUSTYP listed in DWLCOD): the receipt FILNAM from FLPATH, where the
    // archive ZIPNAM of ELEPTH is fetched and unpacked when it is missing.
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    bool ReadReceipt(const std::string& zipName, const std::string& fileName, std::string& bytes, char* errBuf,
                     int errLen);
};
