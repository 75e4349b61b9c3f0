#pragma once

#include <string>

#include "core/CBaseBank.h"

// ICB, version N: a form posted to the bank's NC servlet; payments carry the INFOSEC front's
// signature in reqData instead of the message.
class CIcbBank : public CBaseBank {
public:
    explicit CIcbBank(int connectType);

    // "servlet/...NCAPIReqServlet?userID=..&PackageID=..&SendTime=YYYYMMDDhhmmss" of message.
    static std::string BuildServletPath(const std::string& message);
    // "reqData=" + reqData + "&userID=..&PackageID=..&opName=.." with the fields of data.
    static std::string BuildFormBody(const std::string& data, const std::string& reqData);
    // The bank's answer after "reqData="; throws TException with the error code's text.
    static std::string ParseAnswer(const std::string& reply);

protected:
    QVProperty PreRequestParmHandle() override;
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};
