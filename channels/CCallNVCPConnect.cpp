#include "channels/CCallNVCPConnect.h"

#include "channels/PendingChannel.h"

int CCallNVCPConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCallNVCPConnect", errBuf, errLen);
    return 1;
}

bool CCallNVCPConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCallNVCPConnect", errBuf, errLen);
    return false;
}

bool CCallNVCPConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCallNVCPConnect", errBuf, errLen);
    return false;
}
