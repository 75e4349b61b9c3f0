#include "channels/CHessianConnect.h"

#include "channels/PendingChannel.h"

int CHessianConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHessianConnect", errBuf, errLen);
    return 1;
}

bool CHessianConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHessianConnect", errBuf, errLen);
    return false;
}

bool CHessianConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHessianConnect", errBuf, errLen);
    return false;
}
