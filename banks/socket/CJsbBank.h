#pragma once

#include "banks/socket/common/ApReplyFamily.h"

namespace Norvabank {

// Adapter for bank code JSB, version A over a TCP socket: the host text carries its own head; a request may bring a file to write, an ap answer may name one.
class CJsbBank : public ApReplyFamily {
public:
    explicit CJsbBank(int connectType);
};

}  // namespace Norvabank
