/*
 * Builds the receive strategy for answers led by a length whose eight digits fill the whole head.
 */
#include "banks/socket/common/EightDigitHead.h"

#include "channels/CSocketHeadLengthRev.h"

std::unique_ptr<CSocketRev> EightDigitHeadRev(int emptyReads, bool keepHead) {
    HeadLengthRevParam param;
    param.headLength = 8;
    param.lengthWidth = 8;
    param.maxEmptyReads = emptyReads;
    param.keepHead = keepHead;
    return std::make_unique<CSocketHeadLengthRev>(param);
}
