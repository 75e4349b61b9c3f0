#pragma once

#include "banks/http/common/HttpFrameFamily.h"

namespace Norvabank {

// Bank code CMC, version A, over HTTP: the enciphered text and the file text go as written in
// the URL's query and in a form body; login check, then the SAVE login.
class CCMCABank : public HttpFrameFamily {
public:
    explicit CCMCABank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;

protected:
    QVProperty PreRequestParmHandle() override;
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
