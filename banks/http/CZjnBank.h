#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Bank code ZJN, version A, over HTTP: the message goes to a forwarding service as a form naming its target
// "http://" + SIGNIP + ":" + SIGNPT + CMDSTR.
class CZjnBank : public CBaseBank {
public:
    explicit CZjnBank(int connectType);

protected:
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
