#pragma once
#include <string>

#include "channels/CHttpConnectEx.h"

// Connector over HTTP whose answer carries the response headers.
// Its transport is not built yet: every exchange fails with a text saying so, never with a
// false success.
class CHttpConnectExHead : public CHttpConnectEx {
public:
    int Send(std::string& reply, char* errBuf, int errLen) override;
    bool Init(int reserved, char* errBuf, int errLen) override;
    bool HasConnection(char* errBuf, int errLen) override;
};
