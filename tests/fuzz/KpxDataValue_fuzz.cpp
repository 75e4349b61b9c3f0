// Host messages are outside input: reading a field must agree with reading the block and then
// the field, and never give more than the message holds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "core/KpxData.h"
#include "foundation/QVString.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    // start tag, NUL, end tag, NUL, message
    const std::size_t first = input.find('\0');
    const std::size_t second = first == std::string::npos ? std::string::npos : input.find('\0', first + 1);
    const std::string startTag = first == std::string::npos ? "<A>" : input.substr(0, first);
    const std::string endTag = second == std::string::npos ? "</A>" : input.substr(first + 1, second - first - 1);
    const std::string text = second == std::string::npos ? input : input.substr(second + 1);
    for (const bool keep : {false, true}) {
        const std::string value = GetKpxDataValue(text, startTag, endTag, keep);
        const std::string block = GetStringBetween(text, "<KPXDATA>", "</KPXDATA>", false);
        const std::string expected = block.empty() ? "" : GetStringBetween(block, startTag, endTag, keep);
        if (value != expected) std::abort();
        if (!keep && text.find(value) == std::string::npos) std::abort();
    }
    return 0;
}
