#pragma once
#include <string>

#include "core/CBaseBank.h"

// The base of the ten-digit-head banks whose answer names a file by text: file_flag "1" with
// file_name (a text file, added XML-escaped as serial_record), otherwise ReportFileFlag "1" with
// ReportFileName (a receipt, added in Base64 as ele_content). The fetched file's element goes
// behind the text of the answer's body; the rest of the answer stays as the bank sent it.
class BodyFileBank : public CBaseBank {
protected:
    explicit BodyFileBank(int connectType);

    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    // Hides FILECONT from the request log line.
    void FormatRequestLog(std::string& logText, const std::string& message) override;

    // The answer conversion alone: true with the host's text in result.
    static bool AddNamedFile(const std::string& reply, std::string& result, char* errBuf, int errLen);
};
