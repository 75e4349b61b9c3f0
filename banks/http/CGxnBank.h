#pragma once

#include "banks/http/common/SocketNodeSignBank.h"

namespace Norvabank {

// GXN: the message with one node signed by the socket signing server on the bank's host.
class CGxnBank : public CSocketNodeSignBank {
public:
    explicit CGxnBank(int connectType);
};

}  // namespace Norvabank
