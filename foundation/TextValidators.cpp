/*
 * Splits text at delimiter bytes and checks contact fields by length and permitted characters,
 * with stateless functions that don't depend on the locale.
 */
#include "foundation/TextValidators.h"

#include <string>
#include <vector>

namespace {

// A plain range test stays valid for negative char values, which std::isdigit must not be given.
bool IsAsciiDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

void SplitByChars(const std::string& text, const std::string& delimiterChars, std::vector<std::string>& out) {
    std::size_t pos = 0;
    for (;;) {
        const std::size_t cut = text.find_first_of(delimiterChars, pos);
        if (cut == std::string::npos) {
            out.push_back(text.substr(pos));
            return;
        }
        out.push_back(text.substr(pos, cut - pos));
        // Skips the whole run of delimiters: "a,,b," with "," gives "a" and "b", then ends here
        // because nothing follows the last comma.
        pos = text.find_first_not_of(delimiterChars, cut);
        if (pos == std::string::npos) return;
    }
}

bool IsEmailLike(const std::string& text) {
    if (text.size() < 4 || text.size() > 35) return false;
    const std::size_t at = text.find('@');
    // Only the first "@" is tested, so "@abc" passes and "abc@" fails.
    return at != std::string::npos && at + 1 < text.size();
}

bool IsMobileNumber(const std::string& text) {
    if (text.size() != 11 || text.compare(0, 2, "13") != 0) return false;
    for (char c : text) {
        if (!IsAsciiDigit(c)) return false;
    }
    return true;
}

bool IsPhoneNumber(const std::string& text) {
    if (text.size() < 6 || text.size() > 22) return false;
    for (char c : text) {
        if (!IsAsciiDigit(c) && c != '(' && c != ')' && c != ' ' && c != '-') return false;
    }
    return true;
}
