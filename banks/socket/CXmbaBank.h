#pragma once

#include "banks/socket/common/ApReplyFamily.h"

namespace Norvabank {

// Adapter for bank code XMB, version A over a TCP socket: a ten-digit zero-filled length head over the whole GBK text; the answer as it comes.
class CXmbaBank : public ApReplyFamily {
public:
    explicit CXmbaBank(int connectType);
};

}  // namespace Norvabank
