#pragma once
#include <string>

#include "channels/CHttpConnect.h"

// Connector over HTTP and HTTPS requests of our own.
// Its transport is not built yet: every exchange fails with a text saying so, never with a
// false success.
class CHttpConnectEx : public CHttpConnect {
public:
    int Send(std::string& reply, char* errBuf, int errLen) override;
    bool Init(int reserved, char* errBuf, int errLen) override;
    bool HasConnection(char* errBuf, int errLen) override;
};
