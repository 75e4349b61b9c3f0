#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ABC, version U or N over a TCP socket: FILEFLAG "1" uploads FILECONT as
// FILENAME; the control block and the GBK and GB2312 declarations are cut and the ENCODE-flag
// head goes in front. An answer's batch file is fetched into FLPATH and put in as RespPrvData1;
// one above MAXFIL megabytes goes in pieces, the next of which the host asks for with
// BUSETYPE "GETLOCALDTLFILE". The bank's batch-result labels become fixed names. Electronic
// receipts (ELREFLAG "1") are read from ELREPT, where the date's archives from ELEPTH are
// fetched and unpacked when the account's folder is missing; GETELEBILLINFO is answered locally
// when the customer's archive of StartDate is already there.
class CAbcuBank : public CBaseBank {
public:
    explicit CAbcuBank(int connectType);
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    void FormatRequestLog(std::string& logText, const std::string& message) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    bool ConvertReply(const std::string& reply, std::string& answer, char* errBuf, int errLen);
    int GetLocalDetailFile(const std::string& message, char** out, char* errBuf, int errLen);
    int GetLocalReceipts(const std::string& message, char** out, char* errBuf, int errLen);
    int CheckLocalBillArchive(const char* header, const char* message, char** out, char* errBuf, int errLen);
    // The receipt records of the account and date (list or single mode) appended to answer.
    void AppendReceipts(const std::string& message, std::string& answer, char* errBuf, int errLen);
    bool FindReceiptFolder(const std::string& account, const std::string& date, std::string& folder) const;
    bool FetchReceiptArchives(const std::string& date, char* errBuf, int errLen);
    bool UnzipArchive(const std::string& archive, const std::string& folder);

    CalendarDate m_lastReceiptCleaning;  // ELREPT's own day: FLPATH's is the base's
};
