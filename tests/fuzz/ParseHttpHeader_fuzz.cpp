// A bank's answer head is outside input: every header kept must be one whole line of the input
// cut into a name and a value, neither holding a blank, a colon or a line end.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "core/CBaseBank.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> headers;
    CBaseBank::ParseHttpHeader(input, headers);
    for (const auto& header : headers) {
        // A line that starts with a delimiter gives an empty name; the value is never empty.
        if (header.second.empty()) std::abort();
        for (const std::string* part : {&header.first, &header.second}) {
            if (part->find_first_of(": \r\n") != std::string::npos) std::abort();
        }
        if (input.find(header.first) == std::string::npos || input.find(header.second) == std::string::npos) {
            std::abort();
        }
    }
    return 0;
}
