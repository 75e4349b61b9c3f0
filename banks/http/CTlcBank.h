#pragma once

#include <string>

#include "core/CBaseBank.h"

class QVProperty;

// Bank code TLC, version A, over HTTP: a BUSETYPE listed in DWLCOD fetches the ZIP archive
// named by FILEPATH over the thread's transfer into ELEPAT, unpacks it and answers its PDF in
// Base64; always 0 for such a request, the outcome in RETCOD.
class CTlcBank : public CBaseBank {
public:
    explicit CTlcBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    void DownloadReceipt(const std::string& filePath, const QVProperty& params, char** out, char* errBuf, int errLen);
    void BuildErrorAnswer(char** out, const std::string& message);
    void BuildFileAnswer(char** out, const std::string& pdfName, const std::string& content);
};
