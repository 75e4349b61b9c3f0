#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/StringUtils.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::string decoded = HexDecode(text);
    if (decoded.size() != (size + 1) / 2) std::abort();
    // Exactly the room the contract asks for, so ASan sees any write past it.
    std::vector<char> out(size / 2);
    const bool strict = HexToBytes(text, out.data());
    if (strict && size % 2 == 0 && std::string(out.begin(), out.end()) != decoded) std::abort();
    if (HexDecode(HexEncode(text)) != text) std::abort();
    return 0;
}
