#include "banks/http/common/SoapEnvelope.h"

#include "foundation/StringUtils.h"
#include "foundation/ThreadContext.h"

namespace soapenvelope {

std::string ServiceNamespace() { return XmlEscape(ThreadContextMap::CurrentParameters().Get("SOAPNS")); }

}  // namespace soapenvelope
