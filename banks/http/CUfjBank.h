#pragma once

#include <string>

#include "banks/http/common/HttpFrameFamily.h"

namespace Norvabank {

// Adapter for bank code UFJ, version N: the host's message goes Base64-encoded into the SOAP
// operation invoke; the host gets the decoded text of the answer's responseXML element.
class CUfjBank : public HttpFrameFamily {
public:
    explicit CUfjBank(int connectType);

    static std::string BuildEnvelope(const std::string& serviceNamespace, const std::string& message);
    // True with the decoded answer; false with why (a SOAP fault's text, no answer, bad Base64).
    static bool Unwrap(const std::string& reply, std::string& text, std::string& failure);

protected:
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
