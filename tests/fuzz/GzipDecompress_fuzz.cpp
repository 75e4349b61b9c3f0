/*
 * Inflates arbitrary bytes as gzip and aborts unless the output stays bounded, is empty on failure
 * and survives recompression.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "security/Compression.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    // Starts non-empty so that a failure leaving the caller's string untouched trips the emptiness
    // check.
    std::string out = "stale";
    const int rc = GzipDecompress(input, out);
    Check(rc == 0 || rc == -1);
    Check(rc == 0 || out.empty());
    Check(out.size() <= kGzipOutputLimit);
    if (rc == 0 && !out.empty()) {
        // Whatever inflated comes back the same through our own compressor.
        std::string packed;
        Check(GzipCompress(out, packed) == 0);
        std::string again;
        // The text already fits kGzipOutputLimit, so the limit cannot excuse a refusal.
        Check(GzipDecompress(packed, again) == 0 && again == out);
    }
    return 0;
}
