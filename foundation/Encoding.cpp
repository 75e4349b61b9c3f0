/*
 * Converts texts between the ANSI code page, UTF-8 and wide characters, leaving the character
 * mapping to the platform layer. The in-place converters share one helper and differ only in
 * direction, while WideToAnsi builds UTF-16 first and converts that.
 */
#include "foundation/Encoding.h"

#include <cstdint>
#include <cwchar>
#include <string>

#include "platform/CodePage.h"

namespace {

void ConvertInPlace(std::string& text, unsigned from, unsigned to) {
    const std::size_t end = text.find('\0');
    const std::size_t length = end == std::string::npos ? text.size() : end;
    // The conversion finishes before the assignment replaces the bytes it reads from.
    text = platform::ConvertCodePage(text.data(), length, from, to);
}

bool IsSurrogate(unsigned long unit) { return unit >= 0xD800 && unit <= 0xDFFF; }

}  // namespace

void AnsiToUtf8(std::string& text) { ConvertInPlace(text, platform::kCodePageAnsi, platform::kCodePageUtf8); }

void Utf8ToAnsi(std::string& text) { ConvertInPlace(text, platform::kCodePageUtf8, platform::kCodePageAnsi); }

std::string WideToAnsi(const wchar_t* text, int count) {
    if (!text || count == 0 || count < -1) return std::string();
    // The + 1 takes in the terminating NUL; a positive count reads exactly that many characters,
    // NULs included.
    const std::size_t units = count == -1 ? std::wcslen(text) + 1 : static_cast<std::size_t>(count);
    std::u16string utf16;
    utf16.reserve(units);
    for (std::size_t i = 0; i < units; ++i) {
        const unsigned long point = static_cast<unsigned long>(static_cast<std::uint32_t>(text[i]));
        if (point > 0x10FFFF || IsSurrogate(point)) {
            // Not a code point; a surrogate value must not pair up with its neighbour.
            utf16.push_back(u'?');
        } else if (point > 0xFFFF) {
            // U+1F600 leaves offset 0xF600: the upper bits 0x3D give 0xD83D, the lower ten bits
            // 0x200 give 0xDE00.
            const unsigned long offset = point - 0x10000;
            utf16.push_back(static_cast<char16_t>(0xD800 + (offset >> 10)));
            utf16.push_back(static_cast<char16_t>(0xDC00 + (offset & 0x3FF)));
        } else {
            utf16.push_back(static_cast<char16_t>(point));
        }
    }
    // The explicit size carries embedded and final NULs through.
    return platform::Utf16ToMultiByte(utf16.data(), utf16.size(), platform::kCodePageAnsi);
}

bool IsBig5CodePage() {
    return platform::AnsiCodePage() == platform::kCodePageBig5;
}

bool IsGbkCodePage() {
    return platform::AnsiCodePage() == platform::kCodePageGbk;
}
