#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/StringUtils.h"

namespace {

// The matching rule as plain recursion; only run on inputs small enough for it.
bool Reference(const char* t, const char* p) {
    for (;;) {
        if (*p == '\0') return *t == '\0';
        if (*t == '\0') return p[0] == '*' && p[1] == '\0';
        if (*p == '*') {
            if (p[1] == '\0') return true;
            for (const char* s = t; *s; ++s) {
                if (Reference(s, p + 1)) return true;
            }
            return false;
        }
        if (*p != '?' && *p != *t) return false;
        ++p;
        ++t;
    }
}

}  // namespace

// Input: text, a NUL byte, pattern. Each part is cut at its own first NUL so both stay
// NUL-terminated; without a NUL the whole input is the text and the pattern is empty.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const std::size_t cut = input.find('\0');
    const std::string text = input.substr(0, cut);
    const std::string pattern = cut == std::string::npos ? std::string() : std::string(input.c_str() + cut + 1);
    const bool match = WildcardMatch(text.c_str(), pattern.c_str());
    if (text.size() <= 12 && pattern.size() <= 10 && match != Reference(text.c_str(), pattern.c_str())) std::abort();
    return 0;
}
