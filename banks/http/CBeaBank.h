#pragma once

#include "banks/http/common/HttpFrameFamily.h"

namespace Norvabank {

// Bank code BEA, version A, over HTTP: the host's plain request data and its signature go as
// UTF-8 form fields on the path the request names; login check, then the SAVE login.
class CBeaBank : public HttpFrameFamily {
public:
    explicit CBeaBank(int connectType);

    int Login(const char* loginText, char* errBuf, int errLen) override;
    int CheckAndSaveLogin(const char* loginText, int loginKind, char* errBuf, int errLen);

protected:
    QVProperty PreRequestParmHandle() override;
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
