#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code QDB, version N, over HTTP: the text of <signDataField> signed by the HTTP signing server goes into every
// empty <signData></signData>; nothing to sign sends the message as it is.
class CQdbBank : public CBaseBank {
public:
    explicit CQdbBank(int connectType);

    bool SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
