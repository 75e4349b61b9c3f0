/*
 * Signs an outgoing message in place: PreRequestSendDataHandle cuts out the part from the head tag
 * to the closing body tag, SignData gets a sign element for it from the HTTP signing server, and
 * that element takes the place of the empty sign pair. The base class hook then receives the
 * signed copy, and a failure on the way stops the send with a text in errBuf.
 */
#include "banks/http/CHbcBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HookTexts.h"
#include "banks/http/common/HttpSignExchange.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace Norvabank {

namespace {
const char* const kSignPlace = "<sign></sign>";
}  // namespace

CHbcBank::CHbcBank(int connectType) : CBaseBank(connectType) {}

bool CHbcBank::SignData(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kHbcSign, data, signature, errBuf, errLen);
}

bool CHbcBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理发送报文错误 ",
        [&]() -> bool {
            const std::string data = GetStringBetween(message, "<head>", "</body>", true);
            if (data.empty()) {
                httpframe::SetBadMessageText(errBuf, errLen);
                return false;
            }
            // Checked before asking: a message with no place would go out unsigned.
            if (message.find(kSignPlace) == std::string::npos) {
                return Fail(errBuf, errLen, MissingSignPlaceText(kSignPlace));
            }
            std::string signature;
            if (!SignData(data, signature, errBuf, errLen)) return false;
            // SignData returns the sign element with its tags, so the whole empty pair is
            // replaced.
            std::string wire = ReplaceAll(message, kSignPlace, signature);
            if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", wire));
            return true;
        });
}

}  // namespace Norvabank
