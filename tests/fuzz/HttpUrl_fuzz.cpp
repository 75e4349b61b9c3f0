/*
 * Runs each input through three URL functions in turn, splitting, credential masking and path
 * escaping, and aborts when a result breaks its rule. The steps share only the input text, so
 * masking and escaping are also tried on text the splitter refused.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/HttpClient.h"

namespace {

bool HasControl(const std::string& text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F) return true;
    }
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    platform::HttpUrl parts;
    std::string error;
    if (platform::SplitHttpUrl(text, &parts, &error)) {
        if (parts.host.empty() || parts.pathAndQuery.empty() || parts.pathAndQuery[0] != '/') std::abort();
        if (parts.pathAndQuery.find('#') != std::string::npos || HasControl(parts.pathAndQuery)) std::abort();
    } else if (error.empty()) {
        std::abort();
    }
    const std::string masked = platform::MaskUrlCredentials(text);
    // Masking must be stable: masking its own output again changes nothing.
    if (HasControl(masked) || platform::MaskUrlCredentials(masked) != masked) std::abort();
    for (unsigned char c : platform::EscapeUnsafePathBytes(text)) {
        // strchr would also match a NUL, but the first test already catches it.
        if (c <= 0x20 || c >= 0x7F || std::strchr("\"<>\\^`{|}", c) != nullptr) std::abort();
    }
    return 0;
}
