#pragma once
#include <string>

#include "channels/CBaseConnect.h"

namespace Norvabank {

// Connector over file drops through the transfer object.
// Its transport is not built yet: every exchange fails with a text saying so, never with a
// false success.
class CTransFileConnect : public CBaseConnect {
public:
    int Send(std::string& reply, char* errBuf, int errLen) override;
    bool Init(int reserved, char* errBuf, int errLen) override;
    bool HasConnection(char* errBuf, int errLen) override;
};

}  // namespace Norvabank
