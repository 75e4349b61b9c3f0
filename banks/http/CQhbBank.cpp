#include "banks/http/CQhbBank.h"

#include <exception>

#include "banks/http/common/HttpFrame.h"
#include "banks/http/common/HttpSignExchange.h"
#include "core/KpxData.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace Norvabank {

CQhbBank::CQhbBank(int connectType) : CBaseBank(connectType) {}

bool CQhbBank::Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kQdbSign, data, signature, errBuf, errLen);
}

bool CQhbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    try {
        std::string wire = message;
        if (GetKpxDataValue(wire, "<SIGNFLAG>", "</SIGNFLAG>", false) == "1" &&
            !SignMessageNode(wire, errBuf, errLen)) {
            return false;
        }
        std::string cut;
        if (httpframe::CutKpxDataBlock(wire, cut)) wire = cut;
        if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
        WriteLog(httpframe::TagLines("[PreRequestSendDataHandle]: \r\n", wire));
        return true;
    } catch (const TException& e) {
        SetErrorText(errBuf, errLen, httpframe::kSendCatch, e.GetMsg().c_str());
    } catch (const std::exception& e) {
        SetErrorText(errBuf, errLen, httpframe::kSendCatch, e.what());
    }
    return false;
}

}  // namespace Norvabank
