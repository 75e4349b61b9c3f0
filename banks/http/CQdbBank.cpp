#include "banks/http/CQdbBank.h"

#include <exception>

#include "banks/http/common/HttpFrame.h"
#include "banks/http/common/HttpSignExchange.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace Norvabank {

namespace {
const char* const kSignPlace = "<signData></signData>";
}  // namespace

CQdbBank::CQdbBank(int connectType) : CBaseBank(connectType) {}

bool CQdbBank::SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kQdbSign, data, signature, errBuf, errLen);
}

bool CQdbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    try {
        std::string wire = message;
        const std::string data = GetStringBetween(wire, "<signDataField>", "</signDataField>", false);
        if (!data.empty()) {
            // Checked before asking: a message with no place would go out unsigned.
            if (wire.find(kSignPlace) == std::string::npos) {
                SetErrorText(errBuf, errLen, MissingSignPlaceText(kSignPlace));
                return false;
            }
            std::string signature;
            if (!SignByHttpServer(data, signature, errBuf, errLen)) return false;
            wire = ReplaceAll(wire, kSignPlace, "<signData>" + signature + "</signData>");
        }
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
