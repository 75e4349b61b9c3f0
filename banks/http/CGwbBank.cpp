/*
 * Signs the head and body of an XML request through the HTTP signing server, writes the signature
 * into the empty sign element and passes the result on in UTF-8.
 */
#include "banks/http/CGwbBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HttpSignExchange.h"
#include "foundation/Encoding.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"

namespace {
const char* const kSignPlace = "<sign></sign>";
}  // namespace

CGwbBank::CGwbBank(int connectType) : CBaseBank(connectType) {}

bool CGwbBank::SignData(const std::string& message, std::string& signature, char* errBuf, int errLen) {
    // Both elements keep their tags and are joined with nothing between them, whatever stood there
    // in the message.
    const std::string data = GetStringBetween(message, "<head>", "</head>", true) +
                             GetStringBetween(message, "<body>", "</body>", true);
    return HttpSign(kGwbSign, data, signature, errBuf, errLen);
}

bool CGwbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(
        errBuf, errLen, "处理发送报文错误 ",
        [&]() -> bool {
            // Checked before signing, so a message with no place for the signature costs no call
            // to the server. The text must match exactly: <sign/> is refused.
            if (message.find(kSignPlace) == std::string::npos) {
                return Fail(errBuf, errLen, MissingSignPlaceText(kSignPlace));
            }
            std::string signature;
            if (!SignData(message, signature, errBuf, errLen)) return false;
            const std::string signedText = ReplaceAll(message, kSignPlace, "<sign>" + signature + "</sign>");
            std::string wire = signedText;
            // The conversion comes after signing, so the signature covers the text in the host's
            // encoding.
            AnsiToUtf8(wire);
            wire = ReplaceAll(wire, "encoding=\"GBK\"", "encoding=\"UTF-8\"");
            if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
            WriteLog(LogLine("[PreRequestSendDataHandle]: \r\n", signedText));
            return true;
        });
}
