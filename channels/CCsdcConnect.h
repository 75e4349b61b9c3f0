#pragma once
#include <string>

#include "channels/CBaseConnect.h"

namespace Norvabank {

// Connector over the CSDC file exchange.
// Its transport is not built yet: every exchange fails with a text saying so, never with a
// false success.
class CCsdcConnect : public CBaseConnect {
public:
    int Send(std::string& reply, char* errBuf, int errLen) override;
    bool Init(int reserved, char* errBuf, int errLen) override;
    bool HasConnection(char* errBuf, int errLen) override;
};

}  // namespace Norvabank
