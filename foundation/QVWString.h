#pragma once
#include <cstddef>
#include <string>

#include "platform/ComTypes.h"

// A UTF-16 text with conversions to and from byte texts in an explicit code page
// (platform::kCodePageAnsi for the system's ANSI code page). It adds no data.
class QVWString : public std::u16string {
public:
    QVWString() = default;
    // Exactly length bytes (NUL bytes included) read in codePage. A null text or a length of
    // 0 gives the empty text; a negative length throws TException.
    QVWString(const char* text, int length, unsigned codePage);
    QVWString(const std::string& text, unsigned codePage);
    // Up to the terminating NUL; null gives the empty text.
    QVWString(const char16_t* text);
    QVWString(const char16_t* text, std::size_t length);

    // Replaces the content with length bytes of text read in codePage. A null text or a
    // length of 0 leaves the content as it is; a negative length throws TException.
    void Assign(const char* text, int length, unsigned codePage);
    // Takes the characters of text, freeing it when free is set. A null or empty text gives
    // false and is neither taken nor freed.
    bool AssignBstr(platform::Bstr text, bool free);
    // The held characters in codePage; the empty text for the empty string.
    std::string ToString(unsigned codePage) const;
    // A new string of the held characters that the caller frees with platform::FreeBstr;
    // null for the empty string or when the copy cannot be made.
    platform::Bstr ToBstr() const;
};
