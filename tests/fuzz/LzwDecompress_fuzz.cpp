#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "security/LzwCodec.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Any stream, damaged or not, expands without crashing; what expands survives a round trip.
    const std::string expanded = LzwCodec(0, input).Decompress();
    if (!expanded.empty()) Check(LzwCodec(0, LzwCodec(0, expanded).Compress()).Decompress() == expanded);
    return 0;
}
