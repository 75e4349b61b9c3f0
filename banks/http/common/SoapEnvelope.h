#pragma once
// What the SOAP adapters share: the envelope's namespace and the bank's web-service namespace,
// which the init text names in SOAPNS.
#include <string>

namespace soapenvelope {

inline constexpr const char* kEnvelopeNamespace = "http://schemas.xmlsoap.org/soap/envelope/";
inline constexpr const char* kMissingNamespaceText = "通讯参数SOAPNS为空";

// The calling thread's SOAPNS, escaped for an attribute value; empty when it is not set.
std::string ServiceNamespace();

}  // namespace soapenvelope
