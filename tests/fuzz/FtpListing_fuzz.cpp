#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "channels/FtpListing.h"
#include "foundation/FileUtils.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

// A server's LIST answer is outside input: every name read must be one plain file name, and
// every line is either read or skipped.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> skipped;
    const std::vector<FtpListEntry> entries = ReadFtpListing(text, &skipped);
    for (const FtpListEntry& entry : entries) {
        Check(IsPlainFileName(entry.name));
        Check(entry.name.find('\n') == std::string::npos);
    }
    Check(entries.size() + skipped.size() <= size);
    return 0;
}
