#include "banks/http/CZjnBank.h"

#include <exception>

#include "banks/http/common/HttpFrame.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/StringUtils.h"
#include "foundation/TException.h"

namespace Norvabank {

CZjnBank::CZjnBank(int connectType) : CBaseBank(connectType) {}

bool CZjnBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    try {
        const QVProperty params = httpframe::ThreadParameters();
        const std::string tranCode = GetStringBetween(message, "<tranCode>", "</tranCode>", false);
        // The configured path, not the one this request's URLPARAM extends.
        const std::string target = "http://" + params.Get("SIGNIP") + ":" + params.Get("SIGNPT") + params.Get("CMDSTR");
        std::string wire = "tranCode=" + UrlEncode(tranCode) + "&url=" + UrlEncode(target) +
                           "&transData=" + UrlEncode(message);
        WriteLog(httpframe::TagLines("[PreRequestSendDataHandle]: \r\n", wire));
        return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, httpframe::kSendCatch, e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, httpframe::kSendCatch, e.what());
    }
    return false;
}

}  // namespace Norvabank
