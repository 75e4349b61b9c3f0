#pragma once

#include "banks/http/common/UrlPasswordFamily.h"

// Bank code FHB, version N: the URL-password family with BUSTYP; the body goes re-encoded in
// UTF-8 through the XML document, and the bank's UTF-8 answer reaches the host as it came.
class CFhbBank : public UrlPasswordFamily {
public:
    explicit CFhbBank(int connectType);

protected:
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
    bool PostRequestRevDataHandle(const std::string& reply, char** out, char* errBuf, int errLen) override;
};
