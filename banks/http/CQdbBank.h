#pragma once

#include <string>

#include "banks/http/common/HttpFrameFamily.h"

namespace Norvabank {

// Bank code QDB, version N, over HTTP: the text of <signDataField> signed by the HTTP signing server goes into every
// empty <signData></signData>; nothing to sign sends the message as it is.
class CQdbBank : public HttpFrameFamily {
public:
    explicit CQdbBank(int connectType);

    bool SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    bool BuildWireText(const std::string& message, std::string& wire, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
