#pragma once

#include "banks/socket/common/ApReplyFamily.h"

namespace Norvabank {

// Adapter for bank code LZB, version A over a TCP socket: a request with a file is written
// through the transfer and framed behind a ten-digit zero-filled head without its control
// block; an ap answer may name a file, which goes to the host as text, or Base64 for the
// transaction codes ELECOD lists.
class CLzbBank : public ApReplyFamily {
public:
    explicit CLzbBank(int connectType);
};

}  // namespace Norvabank
