#pragma once

#include "banks/socket/common/ApReplyFamily.h"

namespace Norvabank {

// Adapter for bank code DLB, version A over a TCP socket: the host text carries its own head; a GBK ap answer may name a file, which is kept in FLPATH.
class CDlbBank : public ApReplyFamily {
public:
    explicit CDlbBank(int connectType);
};

}  // namespace Norvabank
