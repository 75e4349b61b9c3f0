/*
 * Copies a failure text of up to two parts into a caller's fixed buffer. The shorter overloads
 * pass a null reason to the prefix version.
 */
#include "foundation/ErrorText.h"

#include <cstring>

namespace {

// How many of the first n bytes of text can be kept without cutting a double-byte character.
std::size_t WholeCharacters(const char* text, std::size_t length, std::size_t n) {
    if (n >= length) return length;
    // Characters are stepped through from the start, since a byte at the cut does not show by
    // itself whether it begins a character. With one ASCII byte and two pairs, n = 4 keeps 3
    // bytes.
    std::size_t i = 0;
    while (i < n) {
        const bool lead = (static_cast<unsigned char>(text[i]) & 0x80) != 0;
        std::size_t width = lead && i + 1 < length ? 2 : 1;
        if (i + width > n) break;
        i += width;
    }
    return i;
}

}  // namespace

void SetErrorText(char* errBuf, int errLen, const char* prefix, const char* reason) noexcept {
    if (errBuf == nullptr || errLen <= 0) return;
    const std::size_t room = static_cast<std::size_t>(errLen) - 1;
    std::size_t used = 0;
    for (const char* part : {prefix, reason}) {
        if (!part) continue;
        const std::size_t length = std::strlen(part);
        const std::size_t n = WholeCharacters(part, length, room - used);
        std::memmove(errBuf + used, part, n);
        used += n;
        // After a cut, one byte may still be free; stopping keeps the reason from following a
        // shortened prefix.
        if (n < length) break;
    }
    errBuf[used] = '\0';
}

void SetErrorText(char* errBuf, int errLen, const char* text) noexcept {
    SetErrorText(errBuf, errLen, text, nullptr);
}

void SetErrorText(char* errBuf, int errLen, const std::string& text) noexcept {
    SetErrorText(errBuf, errLen, text.c_str(), nullptr);
}
