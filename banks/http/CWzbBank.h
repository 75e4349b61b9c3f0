#pragma once

#include <string>

#include "core/CBaseBank.h"

// WZB, version A: the request travels in the URL query (channel, head and a signed message);
// the INFOSEC server on SIGNIP signs the message and verifies the bank's answer, over an HTTP
// connector of its own. FILEFLAG "2" fetches a receipt from FILURL instead.
class CWzbBank : public CBaseBank {
public:
    explicit CWzbBank(int connectType);

    int Request(const char* header, const char* message, char** out, char* errBuf, int errLen) override;
    // Always 0: a failed download is RETCODE 1 in the answer.
    int DownloadEleReceipt(const std::string& message, char** out, char* errBuf, int errLen);

    // CMDSTR + "?channel=..&head=..&message=.." of the prepared request text.
    static std::string QueryOf(const std::string& cmdstr, const std::string& prepared);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool SetConnectParam(const QVProperty& params, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;

private:
    std::string m_prepared;  // the signed KPXDATA content, from slot 14 to slot 20 of one request
};
