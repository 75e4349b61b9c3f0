#pragma once

#include "banks/http/common/SocketNodeSignBank.h"

namespace Norvabank {

// CRC: the message with one node signed by the socket signing server on the bank's host.
class CCrcBank : public CSocketNodeSignBank {
public:
    explicit CCrcBank(int connectType);
};

}  // namespace Norvabank
