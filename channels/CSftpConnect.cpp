#include "channels/CSftpConnect.h"

#include "channels/PendingChannel.h"

int CSftpConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSftpConnect", errBuf, errLen);
    return 1;
}

bool CSftpConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSftpConnect", errBuf, errLen);
    return false;
}

bool CSftpConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSftpConnect", errBuf, errLen);
    return false;
}
