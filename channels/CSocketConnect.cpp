#include "channels/CSocketConnect.h"

#include "channels/PendingChannel.h"

int CSocketConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSocketConnect", errBuf, errLen);
    return 1;
}

bool CSocketConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSocketConnect", errBuf, errLen);
    return false;
}

bool CSocketConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CSocketConnect", errBuf, errLen);
    return false;
}
