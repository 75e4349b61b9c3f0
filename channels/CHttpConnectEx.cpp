#include "channels/CHttpConnectEx.h"

#include "channels/PendingChannel.h"

int CHttpConnectEx::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnectEx", errBuf, errLen);
    return 1;
}

bool CHttpConnectEx::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnectEx", errBuf, errLen);
    return false;
}

bool CHttpConnectEx::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnectEx", errBuf, errLen);
    return false;
}
