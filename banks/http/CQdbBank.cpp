/*
 * Puts a signature from the HTTP signing server into messages that mark text for signing.
 * BuildWireText finds the text, checks that there is a place for the result, asks SignByHttpServer
 * and fills the place in.
 */
#include "banks/http/CQdbBank.h"

#include "banks/http/common/HttpFrameFamily.h"
#include "banks/http/common/HttpSignExchange.h"
#include "foundation/ErrorText.h"
#include "foundation/QVString.h"

namespace Norvabank {

namespace {
const char* const kSignPlace = "<signData></signData>";
}  // namespace

CQdbBank::CQdbBank(int connectType) : HttpFrameFamily(connectType) {}

bool CQdbBank::SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    return HttpSign(kQdbSign, data, signature, errBuf, errLen);
}

bool CQdbBank::BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) {
    wire = message;
    const std::string data = GetStringBetween(wire, "<signDataField>", "</signDataField>", false);
    // No text between the signDataField tags means that no signature is wanted, and the message
    // goes out as it came.
    if (data.empty()) return true;
    // Checked before asking: a message with no place would go out unsigned.
    if (wire.find(kSignPlace) == std::string::npos) {
        return Fail(errBuf, errLen, MissingSignPlaceText(kSignPlace));
    }
    std::string signature;
    if (!SignByHttpServer(data, signature, errBuf, errLen)) return false;
    // The find above guarantees at least one empty place; if the message has several, all receive
    // the same signature.
    wire = ReplaceAll(wire, kSignPlace, "<signData>" + signature + "</signData>");
    return true;
}

}  // namespace Norvabank
