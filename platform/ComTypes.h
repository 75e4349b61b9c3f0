#pragma once
#include <cstdint>

namespace platform {

// A length-prefixed UTF-16 string as COM hands them around: the pointer addresses the first
// character, its size in bytes sits in front of it and a NUL follows the last character.
// A null Bstr is the empty string.
using Bstr = char16_t*;

// A new string of `length` characters copied from `text` (zeros when text is null). Null when
// the memory cannot be had or the size does not fit the length prefix. Free with FreeBstr.
Bstr AllocBstr(const char16_t* text, unsigned length);
// Releases a string from AllocBstr; null is ignored.
void FreeBstr(Bstr text);
// The number of characters; 0 for null.
unsigned BstrLength(const char16_t* text);

enum class VariantKind { Empty, Int32, String };

// A tagged value holding a 32-bit integer or a Bstr. Copies are bitwise: exactly one copy
// owns a held string and clears it.
struct Variant {
    VariantKind kind = VariantKind::Empty;
    std::int32_t int32 = 0;
    Bstr string = nullptr;
};

// Frees a held string and leaves the value empty.
void ClearVariant(Variant& value);

}  // namespace platform
