#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ABC, version U or N over a TCP socket: FILEFLAG "1" uploads FILECONT as
// FILENAME; the control block and the GBK and GB2312 declarations are cut and the ENCODE-flag
// head goes in front. An answer's batch file is fetched into FLPATH and put in as RespPrvData1;
// one above MAXFIL megabytes goes in pieces, the next of which the host asks for with
// BUSETYPE "GETLOCALDTLFILE". The bank's batch-result labels become fixed names.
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
};
