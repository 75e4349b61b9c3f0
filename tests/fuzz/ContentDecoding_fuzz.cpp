// A compressed body comes from the bank: decoding must stay within its limit and leave the body
// as it was when it fails.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "security/ContentDecoding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    static const char* const kCodings[] = {"gzip", "deflate", "identity", "gzip, deflate", "br"};
    const std::string coding = kCodings[data[0] % 5];
    const std::string original(reinterpret_cast<const char*>(data) + 1, size - 1);
    constexpr std::size_t kLimit = 1 << 20;
    std::string body = original;
    std::string error;
    if (DecodeContent(coding, body, kLimit, &error)) {
        if (body.size() > kLimit) std::abort();
    } else if (body != original || error.empty()) {
        std::abort();
    }
    return 0;
}
