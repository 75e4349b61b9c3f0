/*
 * Frames a body behind an encode flag and its length, and builds the matching receive strategy.
 */
#include "banks/socket/common/EncodeFlagHead.h"

#include "banks/socket/common/LengthHead.h"
#include "channels/CSocketHeadLengthRev.h"
#include "foundation/TException.h"
#include "foundation/ThreadContext.h"

std::string EncodeFlagFrame(const std::string& body) {
    if (body.size() > 999999) throw TException("报文长度过长");
    const bool encoded = ThreadContextMap::ParametersOrEmpty().Get("ENCODE") == "1";
    // With ENCODE "1", a 123-byte body is preceded by "1123   ".
    return (encoded ? "1" : "0") + LengthHead(body.size(), 6, HeadFill::kBlankRight) + body;
}

std::unique_ptr<CSocketRev> EncodeFlagHeadRev() {
    HeadLengthRevParam param;
    param.headLength = 7;
    // Skips the flag byte, so 1 + 6 makes the seven-byte head.
    param.lengthOffset = 1;
    param.lengthWidth = 6;
    return std::make_unique<CSocketHeadLengthRev>(param);
}
