/*
 * Sends a message on to the base class's send step only after one of its nodes has been signed,
 * and directs sign requests to the bank's own host by putting SERVIP in place of SIGNIP.
 */
#include "banks/http/common/SocketNodeSignFamily.h"

#include "foundation/ErrorText.h"
#include "foundation/QVProperty.h"
#include "foundation/ThreadContext.h"
#include "security/SignServerClient.h"

namespace Norvabank {

SocketNodeSignFamily::SocketNodeSignFamily(int connectType) : CBaseBank(connectType) {}

bool SocketNodeSignFamily::Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) {
    const CThreadContext* context = ThreadContextMap::FindCurrent();
    if (!context) {
        return Fail(errBuf, errLen, kNoContextText);
    }
    QVProperty params = context->parameters;
    params.Set("SIGNIP", params.Get("SERVIP"));
    return CallSignServer(kSignServerSign, data, signature, params, errBuf, errLen);
}

bool SocketNodeSignFamily::PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) {
    // Signing works on this copy, so the caller's message keeps its unsigned text whether or not
    // the send succeeds.
    std::string wire = message;
    if (!SignMessageNode(wire, errBuf, errLen)) return false;
    return CBaseBank::PreRequestSendDataHandle(wire, errBuf, errLen);
}

}  // namespace Norvabank
