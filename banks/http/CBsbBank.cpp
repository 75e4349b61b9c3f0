/*
 * Turns an outgoing XML message into its wire form. PreRequestSendDataHandle puts a guard around
 * SignAndPack, which signs the text between the signOriData tags, writes the signature into the
 * signData element, then compresses and Base64-encodes the whole. The result goes to the base
 * class's hook, and the caller's own message stays unchanged.
 */
#include "banks/http/CBsbBank.h"

#include "banks/common/BankSteps.h"
#include "banks/http/common/HttpSignExchange.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "foundation/TException.h"
#include "security/Compression.h"

namespace {
const char* const kSignPlace = "<signData></signData>";
}  // namespace

CBsbBank::CBsbBank(int connectType) : CBaseBank(connectType) {}

bool CBsbBank::SignData(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kBsbSign, data, signature, errBuf, errLen);
}

bool CBsbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    return banksteps::GuardedHook(errBuf, errLen, "处理发送报文错误 ",
                                  [&] { return SignAndPack(message, errBuf, errLen); });
}

bool CBsbBank::SignAndPack(const std::string& message, char* errBuf, int errLen) {
    std::string text = message;
    const std::string data = GetStringBetween(text, "<signOriData>", "</signOriData>", false);
    // Nothing to sign: the message goes as it is.
    if (!data.empty()) {
        // Checked before signing, so a message without exactly this empty element fails with no
        // signing exchange.
        if (text.find(kSignPlace) == std::string::npos) {
            return Fail(errBuf, errLen, MissingSignPlaceText(kSignPlace));
        }
        std::string signature;
        if (!SignData(data, signature, errBuf, errLen)) return false;
        text = ReplaceAll(text, kSignPlace, "<signData>" + signature + "</signData>");
    }
    std::string packed;
    if (!ZlibCompress(text, packed)) {
        return Fail(errBuf, errLen, "处理发送报文错误: 压缩报文错误!");
    }
    std::string wire = Base64Encode(packed);
    if (!CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen)) return false;
    // Reached only once the base hook has accepted the text; a refused one is not logged here.
    WriteLog("[PreRequestSendDataHandle]: \r\n" + wire);
    return true;
}
