#include "channels/CFDepConnect.h"

#include "channels/PendingChannel.h"

int CFDepConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CFDepConnect", errBuf, errLen);
    return 1;
}

bool CFDepConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CFDepConnect", errBuf, errLen);
    return false;
}

bool CFDepConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CFDepConnect", errBuf, errLen);
    return false;
}
