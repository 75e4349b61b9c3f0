#pragma once

#include <string>
#include <vector>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code SMB, version N: a file gateway over HTTP driven by header lines (actionrequest,
// userid, password, receiverid, filename, ...). Request uploads FILECONT as FILENAME and answers
// BNKFTPPGK; GetNewNotice lists the mailbox, downloads the files and answers the notice file
// answer, the contents in Base64.
class CSmbBank : public CBaseBank {
public:
    explicit CSmbBank(int connectType);

    int GetNewNotice(const char* paramText, char** out, char* errBuf, int errLen) override;
    void GetMailBox(std::vector<std::string>& names, char* errBuf, int errLen);
    int DownloadMailboxFiles(const std::vector<std::string>& names, char** out, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    bool SetConnectParam(const QVProperty& params, char* errBuf, int errLen) override;
    // The request's FILECONT is shown only by its length.
    void FormatRequestLog(std::string& logText, const std::string& message) override;

private:
    std::string m_fileName;  // the current upload's FILENAME, from slot 20 to slot 15
};

// The names of a getmailbox answer: each <fileName> element's text, up to the first empty one.
std::vector<std::string> ScanMailbox(const std::string& answer);

}  // namespace Norvabank
