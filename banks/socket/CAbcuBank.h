#pragma once

#include "core/CBaseBank.h"

// Adapter for bank code ABC, version U or N over a TCP socket: FILEFLAG "1" uploads FILECONT as
// FILENAME; the control block and the GBK and GB2312 declarations are cut and the ENCODE-flag
// head goes in front.
class CAbcuBank : public CBaseBank {
public:
    explicit CAbcuBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    void FormatRequestLog(std::string& logText, const std::string& message) override;
};
