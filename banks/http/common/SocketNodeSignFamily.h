#pragma once

#include <string>

#include "core/CBaseBank.h"

namespace Norvabank {

// Banks whose message gets one node signed by the socket signing server standing on the bank's
// own host (SERVIP, port SIGNPT): SIGNOD names the part, RESNOD the place of the signature.
// The message keeps its code page and any <KPXDATA> block.
class SocketNodeSignFamily : public CBaseBank {
protected:
    explicit SocketNodeSignFamily(int connectType);

    // No handler of its own: an exception is the pipeline's to report.
    bool PreRequestSendDataHandle(std::string& message, char* errBuf, int errLen) override;
    // A sign request for data in the host's code page, at SERVIP whatever SIGNIP says.
    bool Sign(const std::string& data, std::string& signature, char* errBuf, int errLen) override;
};

}  // namespace Norvabank
