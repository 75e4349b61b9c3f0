#pragma once
#include <string>

#include "channels/CBaseConnect.h"

// Connector over the message-queue plug-in.
// Its transport is not built yet: every exchange fails with a text saying so, never with a
// false success.
class CCallMQConnect : public CBaseConnect {
public:
    int Send(std::string& reply, char* errBuf, int errLen) override;
    bool Init(int reserved, char* errBuf, int errLen) override;
    bool HasConnection(char* errBuf, int errLen) override;
};
