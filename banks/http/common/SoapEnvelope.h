#pragma once
// What the SOAP adapters share: the envelope's namespace and the bank's web-service namespace,
// which the init text names in SOAPNS.
#include <string>

namespace soapenvelope {

inline constexpr const char* kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kMissingNamespaceText = "通讯参数SOAPNS为空";

// The calling thread's SOAPNS, escaped for an attribute value; empty when it is not set.
std::string ServiceNamespace();

// An adapter's envelope around message in the bank's web-service namespace.
using EnvelopeBuilder = std::string (*)(const std::string& serviceNamespace, const std::string& message);
// True with wire = envelope(ServiceNamespace(), message); false with kMissingNamespaceText in
// errBuf when SOAPNS is not set.
bool WrapMessage(const std::string& message, EnvelopeBuilder envelope, std::string& wire, char* errBuf, int errLen);

}  // namespace soapenvelope
