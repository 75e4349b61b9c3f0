#pragma once

#include <string>

#include "core/CBaseBank.h"

// Adapter for bank code PSB, version N over a TCP socket. A business message goes behind the
// ten-character length-and-flag head; BUSTYP "UPLOADFILE" and "DOWNLOADFILE" are file
// operations through the transfer that never reach the bank and are answered with a record of
// their outcome (RETCOD, FILNAM, ERRMSG and, for downloads, FILCOT).
class CPsbnBank : public CBaseBank {
public:
    explicit CPsbnBank(int connectType);
    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

private:
    // The file operation answered at once, or the business message sent and its answer returned.
    int ExchangeMessage(const std::string& text, char** out, char* errBuf, int errLen);
    // The file operation, or the framed business message handed to the connector; kind "1"
    // upload, "2" download, empty for a business message.
    bool BuildSendData(const std::string& message, char* errBuf, int errLen, std::string& kind, std::string& fileName);
    // BuildSendData's work, run under its guard.
    bool HandleFileOrFrameMessage(const std::string& message, char* errBuf, int errLen, std::string& kind,
                                  std::string& fileName);
    // The host's answer of a file operation from its outcome; always true.
    bool ConvertFileReply(const std::string& retcod, const std::string& fileName, const std::string& errmsg,
                          const std::string& kind, char** out);
    // Whether TRSCOD is listed in DWLCOD: the downloaded file is answered in Base64.
    bool IsDownloadRequest() const;

    std::string m_currentTrsCode;
};
