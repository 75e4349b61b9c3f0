/*
 * Puts an adapter's message into its SOAP envelope, taking the service namespace from the calling
 * thread's parameters and refusing the request when there is none.
 */
#include "banks/http/common/SoapEnvelope.h"

#include "foundation/ErrorText.h"
#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace soapenvelope {

std::string ServiceNamespace() { return XmlEscape(ThreadContextMap::ParametersOrEmpty().Get("SOAPNS")); }

bool WrapMessage(const std::string& message, EnvelopeBuilder envelope, std::string& wire, char* errBuf, int errLen) {
    const std::string serviceNamespace = ServiceNamespace();
    if (serviceNamespace.empty()) {
        return Fail(errBuf, errLen, kMissingNamespaceText);
    }
    // A refusal returns before this, leaving wire as the caller passed it.
    wire = envelope(serviceNamespace, message);
    return true;
}

}  // namespace soapenvelope
