#include "channels/CSftpNonBlockConnect.h"

#include "channels/PendingChannel.h"

int CSftpNonBlockConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSftpNonBlockConnect", errBuf, errLen);
    return 1;
}

bool CSftpNonBlockConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSftpNonBlockConnect", errBuf, errLen);
    return false;
}

bool CSftpNonBlockConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSftpNonBlockConnect", errBuf, errLen);
    return false;
}
