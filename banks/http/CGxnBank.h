#pragma once

#include "banks/http/common/SocketNodeSignFamily.h"

namespace Norvabank {

// GXN: the message with one node signed by the socket signing server on the bank's host.
class CGxnBank : public SocketNodeSignFamily {
public:
    explicit CGxnBank(int connectType);
};

}  // namespace Norvabank
