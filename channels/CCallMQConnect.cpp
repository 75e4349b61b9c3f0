#include "channels/CCallMQConnect.h"

#include "channels/PendingChannel.h"

int CCallMQConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCallMQConnect", errBuf, errLen);
    return 1;
}

bool CCallMQConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCallMQConnect", errBuf, errLen);
    return false;
}

bool CCallMQConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CCallMQConnect", errBuf, errLen);
    return false;
}
