/*
 * Writes a decimal length into a fixed-width head.
 */
#include "banks/socket/common/LengthHead.h"

#include "foundation/TException.h"

std::string LengthHead(std::size_t length, int width, HeadFill fill) {
    const std::string digits = std::to_string(length);
    // The negative test must precede the cast, and the size test keeps the subtraction below from
    // wrapping: width 10 and length 123 leave seven fill characters.
    if (width < 0 || digits.size() > static_cast<std::size_t>(width)) throw TException("发送报文过长！");
    const std::string pad(static_cast<std::size_t>(width) - digits.size(), fill == HeadFill::kZeroLeft ? '0' : ' ');
    return fill == HeadFill::kBlankRight ? digits + pad : pad + digits;
}

std::string FrameWithLengthHead(const std::string& text, int width, HeadFill fill) {
    return LengthHead(text.size(), width, fill) + text;
}
