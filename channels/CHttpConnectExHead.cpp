#include "channels/CHttpConnectExHead.h"

#include "channels/PendingChannel.h"

int CHttpConnectExHead::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnectExHead", errBuf, errLen);
    return 1;
}

bool CHttpConnectExHead::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnectExHead", errBuf, errLen);
    return false;
}

bool CHttpConnectExHead::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnectExHead", errBuf, errLen);
    return false;
}
