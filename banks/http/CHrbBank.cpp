/*
 * Turns the outgoing XML into the compressed body that HRB takes. PreRequestSendDataHandle signs
 * the message if SIGNFLAG asks for it, cuts the KPXDATA block, compresses the rest with zlib and
 * encodes it as Base64. The order matters: the flag is read from the block before it goes, and the
 * signature must be in the text before it is packed.
 */
#include "banks/http/CHrbBank.h"

#include "banks/http/common/HttpSignExchange.h"
#include "core/KpxData.h"
#include "foundation/Base64.h"
#include "foundation/ErrorText.h"
#include "foundation/LogLine.h"
#include "foundation/LogWriter.h"
#include "foundation/QVString.h"
#include "security/Compression.h"

namespace {
const char* const kFieldEnd = "</signDataField>";
}  // namespace

CHrbBank::CHrbBank(int connectType) : CBaseBank(connectType) {}

bool CHrbBank::SignData(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kHrbSign, data, signature, errBuf, errLen);
}

bool CHrbBank::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    std::string text = message;
    if (KpxField(text, "SIGNFLAG") == "1") {
        const std::string data = GetStringBetween(text, "<signDataField>", "</signDataField>", false);
        const std::string old = GetStringBetween(text, "<signData>", "</signData>", true);
        // Signing needs either an existing signData element to replace or the end of signDataField
        // to append after; with neither, the message would leave unsigned, so it fails before the
        // server is asked.
        if (old.empty() && text.find(kFieldEnd) == std::string::npos) {
            return Fail(errBuf, errLen, MissingSignPlaceText(kFieldEnd));
        }
        std::string signature;
        if (!SignData(data, signature, errBuf, errLen)) return false;
        const std::string element = "<signData>" + signature + "</signData>";
        text = old.empty() ? ReplaceAll(text, kFieldEnd, kFieldEnd + element) : ReplaceAll(text, old, element);
    }
    const std::string block = GetStringBetween(text, "<KPXDATA>", "</KPXDATA>", true);
    if (!block.empty()) text = ReplaceAll(text, block, "");
    WriteLog(LogLine("PreRequestSendDataHandle:\r\n", text));

    std::string packed;
    if (!ZlibCompress(text, packed)) {
        return Fail(errBuf, errLen, "zlib压缩报文错误!");
    }
    std::string wire = Base64Encode(packed);
    WriteLog("[Send Data]" + wire);
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}
