#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code QLB, version A, over HTTP: the bank gets BUSSTYPE + "|#" + the HTTP signing server's signature of
// the KPXDATA SIGNDATA, nothing else.
class CQlbBank : public CBaseBank {
public:
    explicit CQlbBank(int connectType);

    bool SignByHttpServer(const std::string& data, std::string& signature, char* errBuf, int errLen);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
