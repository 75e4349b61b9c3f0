/*
 * Keeps each string in one malloc block: a four-byte size, the characters, then a two-byte NUL.
 * Callers hold the address after the size, so freeing and measuring step back by the prefix.
 */
#include "platform/ComTypes.h"

#include <cstddef>
#include <cstdlib>
#include <cstring>

namespace platform {
namespace {

// The prefix holds the size in bytes, as the characters are counted on the wire.
constexpr std::size_t kPrefixSize = sizeof(std::uint32_t);

char* Block(const char16_t* text) { return const_cast<char*>(reinterpret_cast<const char*>(text)) - kPrefixSize; }

}  // namespace

Bstr AllocBstr(const char16_t* text, unsigned length) {
    const std::uint64_t bytes = static_cast<std::uint64_t>(length) * sizeof(char16_t);
    // The product is 64-bit and cannot wrap; a length of 0x7FFFFFFF gives 0xFFFFFFFE bytes, above
    // the limit 0xFFFFFFFD, hence null.
    if (bytes > UINT32_MAX - sizeof(char16_t)) return nullptr;
    char* block = static_cast<char*>(std::malloc(kPrefixSize + bytes + sizeof(char16_t)));
    if (!block) return nullptr;
    const std::uint32_t prefix = static_cast<std::uint32_t>(bytes);
    std::memcpy(block, &prefix, kPrefixSize);
    char* chars = block + kPrefixSize;
    if (text) {
        std::memcpy(chars, text, bytes);
    } else {
        std::memset(chars, 0, bytes);
    }
    std::memset(chars + bytes, 0, sizeof(char16_t));
    return reinterpret_cast<Bstr>(chars);
}

void FreeBstr(Bstr text) {
    if (text) std::free(Block(text));
}

unsigned BstrLength(const char16_t* text) {
    if (!text) return 0;
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, Block(text), kPrefixSize);
    // The length comes from the prefix, so embedded NULs count: "ab" stores 4 and gives 2.
    return bytes / sizeof(char16_t);
}

void ClearVariant(Variant& value) {
    if (value.kind == VariantKind::String) FreeBstr(value.string);
    // The reset also drops the freed pointer, so clearing the same value twice is harmless.
    value = Variant();
}

}  // namespace platform
