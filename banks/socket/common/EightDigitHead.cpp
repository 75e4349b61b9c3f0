#include "banks/socket/common/EightDigitHead.h"

#include "channels/CSocketHeadLengthRev.h"

std::unique_ptr<CSocketRev> EightDigitHeadRev(int emptyReads, bool keepHead) {
    // time-out key, head length, length offset, width, empty reads, keep head, length counts head
    return std::make_unique<CSocketHeadLengthRev>(HeadLengthRevParam{"WAITIM", 8, 0, 8, emptyReads, keepHead, false});
}
