#include "channels/CTransFileConnect.h"

#include "channels/PendingChannel.h"

namespace Norvabank {

int CTransFileConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CTransFileConnect", errBuf, errLen);
    return 1;
}

bool CTransFileConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CTransFileConnect", errBuf, errLen);
    return false;
}

bool CTransFileConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CTransFileConnect", errBuf, errLen);
    return false;
}

}  // namespace Norvabank
