/*
 * Checks on arbitrary bytes that URL decoding does not lengthen text and that URL and XML escaping
 * are undone exactly.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = UrlDecode(text);
    if (decoded.size() > text.size()) std::abort();
    if (UrlDecode(UrlEncode(text)) != text) std::abort();
    if (XmlUnescape(XmlEscape(text)) != text) std::abort();
    // Raw input can hold malformed entities, which escaped text does not.
    XmlUnescape(text);
    return 0;
}
