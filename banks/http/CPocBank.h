#pragma once

#include <string>

#include "banks/http/common/HttpFrameFamily.h"

// Adapter for bank code POC, version N: the host's message goes in a CDATA section of the SOAP
// operation doBusi with a SOAPAction header (a HEADER parameter replaces it); the host gets
// the text of the answer's ns:return element.
class CPocBank : public HttpFrameFamily {
public:
    explicit CPocBank(int connectType);

    // The envelope around message; each "]]>" of message is split over two CDATA sections.
    static std::string BuildEnvelope(const std::string& serviceNamespace, const std::string& message);
    // The ns:return text without CDATA markers, with "&lt;", "&gt;", "&#xd;", "&#xa;" undone.
    static std::string Unwrap(const std::string& reply);

protected:
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
    bool SetConnectParam(const QVProperty& params, char* errBuf, int errLen) override;
};
