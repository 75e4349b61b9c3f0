// The FDEP adapter's look into a router answer: the <OUT> element, Base64, then gzip. It only
// logs; whatever the answer holds, it must neither crash nor grow without bound.
#include <cstddef>
#include <cstdint>
#include <string>

#include "banks/files/platform/CFdepBank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Norvabank::CFdepBank::DecodeBankPackage("PKG1", static_cast<int>(size % 5), text);
    return 0;
}
