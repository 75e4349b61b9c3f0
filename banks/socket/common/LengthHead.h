#pragma once
#include <cstddef>
#include <string>

// How the decimal length fills a fixed-width head.
enum class HeadFill {
    kZeroLeft,    // "0000000123"
    kBlankLeft,   // "       123": digits right-aligned
    kBlankRight,  // "123       ": digits left-aligned
};

// The head of width characters for a text of length bytes. Throws TException("发送报文过长！")
// when the digits do not fit the width.
std::string LengthHead(std::size_t length, int width, HeadFill fill);
// The head for text, followed by text.
std::string FrameWithLengthHead(const std::string& text, int width, HeadFill fill);
