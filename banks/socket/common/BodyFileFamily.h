#pragma once
#include <string>

#include "core/CBaseBank.h"

// What a member of the family does differently; one constant row each. The defaults are the
// members' common case.
struct BodyFileVariant {
    bool readsReportFlag = true;  // without file_flag "1", ReportFileFlag "1" names a receipt (ele_content)
    bool recordInBase64 = false;  // serial_record in Base64, else XML-escaped text
    bool convertsLog = false;     // the logged frame goes through ConvertRequestLogText
};

// The base of the ten-digit-head banks whose answer names a file by text: file_flag "1" with
// file_name (added as serial_record), or, where the variant reads it, ReportFileFlag "1" with
// ReportFileName (a receipt, added in Base64 as ele_content). The fetched file's element goes
// behind the text of the answer's body; the rest of the answer stays as the bank sent it.
class BodyFileFamily : public CBaseBank {
protected:
    BodyFileFamily(int connectType, const BodyFileVariant& variant);

    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    // Hides FILECONT from the request log line.
    void FormatRequestLog(std::string& logText, const std::string& message) override;

    // The answer conversion alone: true with the host's text in result.
    bool AddNamedFile(const std::string& reply, std::string& result, char* errBuf, int errLen);
    // FILEFLAG "1" uploads FILECONT as FILENAME; the control block is cut and a zero-filled
    // ten-digit head counts the rest; the frame then goes to the base.
    bool SendWithZeroHead(std::string& message, char* errBuf, int errLen);

    const BodyFileVariant& m_variant;  // static storage; never copied

private:
    // AddNamedFile's work, run under its guard.
    bool FetchAndAddFile(const std::string& reply, std::string& result, char* errBuf, int errLen);
};
