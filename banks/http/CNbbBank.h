#pragma once

#include <string>

#include "banks/http/common/SessionMessageFamily.h"

namespace Norvabank {

// Adapter for bank code NBB, version A: NBCBEBankData documents carrying the bank type's
// session id (as the root's last child), signed at the socket signing server on the bank's
// host when SIGNFLAG is "1", sent in UTF-8. An idle session (OUTTIM minutes, at most 10) or an
// answer holding OUTMSG logs in again first. BUSETYPEs listed in DWLCOD are receipt downloads:
// one HTTPS GET of FILENAME from DWLDIP:DWLDPT, answered in a KPXDATA envelope.
class CNbbBank : public SessionMessageFamily {
public:
    explicit CNbbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
    bool BuildSessionMessage(const std::string& sessionId, const std::string& message, char* errBuf,
                             int errLen) override;

private:
    // Request's exchange of one message (a login, a logout or business) in the bank type's
    // session; 0, or 1 with the reason in errBuf.
    int SendInSession(const std::string& trsCode, const std::string& msg, char** out, char* errBuf, int errLen);
    void CheckReloginCode(const std::string& answer);
    bool IsReceiptRequest(const std::string& message) const;
    int DownloadReceipt(const std::string& message, char** out, char* errBuf, int errLen);
    int AnswerReceiptDownload(int result, char** out, const std::string& content, const std::string& errText);

    std::string m_receiptFile;
    bool m_relogin = false;
};

}  // namespace Norvabank
