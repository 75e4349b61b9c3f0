#include "channels/CCsdcConnect.h"

#include "channels/PendingChannel.h"

namespace Norvabank {

int CCsdcConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCsdcConnect", errBuf, errLen);
    return 1;
}

bool CCsdcConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCsdcConnect", errBuf, errLen);
    return false;
}

bool CCsdcConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCsdcConnect", errBuf, errLen);
    return false;
}

}  // namespace Norvabank
