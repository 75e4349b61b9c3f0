#include "channels/CHttpConnect.h"

#include "channels/PendingChannel.h"

int CHttpConnect::Send(std::string& /*reply*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnect", errBuf, errLen);
    return 1;
}

bool CHttpConnect::Init(int /*reserved*/, char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnect", errBuf, errLen);
    return false;
}

bool CHttpConnect::HasConnection(char* errBuf, int errLen) {
    WriteChannelNotAvailable("CHttpConnect", errBuf, errLen);
    return false;
}
