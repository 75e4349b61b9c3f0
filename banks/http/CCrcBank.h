#pragma once

#include "banks/http/common/SocketNodeSignFamily.h"

namespace Norvabank {

// CRC: the message with one node signed by the socket signing server on the bank's host.
class CCrcBank : public SocketNodeSignFamily {
public:
    explicit CCrcBank(int connectType);
};

}  // namespace Norvabank
