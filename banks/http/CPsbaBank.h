#pragma once

#include "core/CBaseBank.h"

// Bank code PSB, version A, over HTTP with files over the thread's transfer: FILEFLAG "1"
// writes FILCOT as FILNAM under UPPATH, then sends the message without its block; "2"
// fetches FILNAM from DLPATH into FLPATH and answers it in Base64, never over HTTP.
class CPsbaBank : public CBaseBank {
public:
    explicit CPsbaBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    // Always 0: the outcome is the answer's RETCOD.
    int DownloadFile(const char* header, const char* message, char** out, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};
