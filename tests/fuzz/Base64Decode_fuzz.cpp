/*
 * Treats arbitrary bytes first as Base64 text for a strict and a lenient decoder, then as raw data
 * to encode and decode again. Any broken property aborts, which libFuzzer reports as a crash.
 */
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/Base64.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

// Reads the last two characters, so the text must not be empty; the caller tests for a multiple of
// four first. "QQ==" gives 3 - 1 - 1 = 1.
std::size_t PaddedSize(const std::string& text) {
    const std::size_t n = text.size();
    return 3 * (n / 4) - (text[n - 1] == '=') - (text[n - 2] == '=');
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);

    const std::string strict = Base64Decode(input);
    if (!strict.empty()) {
        Check(input.size() % 4 == 0 && strict.size() == PaddedSize(input));
        // A valid text decodes the same after a trip through the encoder.
        Check(Base64Decode(Base64Encode(strict)) == strict);
        Check(Base64DecodeLenient(input) == strict);
    }

    const std::string lenient = Base64DecodeLenient(input);
    // Up to three leftover characters add at most two bytes: 7 characters allow 3 + 2 = 5.
    Check(lenient.size() <= 3 * (input.size() / 4) + 2);

    // Any bytes survive encoding and both decoders.
    const std::string text = Base64Encode(input);
    Check(text.size() == (input.size() + 2) / 3 * 4);
    Check(Base64Decode(text) == input);
    Check(Base64DecodeLenient(text) == input);
    if (!input.empty() && input.size() < 4096) {
        // Three guard bytes past the stated capacity reveal any overrun, even a terminator.
        std::string room(text.size() + 3, '\x7F');
        const int written = Base64EncodeBuffer(input.data(), static_cast<int>(input.size()), &room[0],
                                               static_cast<int>(text.size()));
        Check(written == static_cast<int>(text.size()) && room.compare(0, text.size(), text) == 0);
        Check(room.compare(text.size(), 3, "\x7F\x7F\x7F") == 0);
    }
    return 0;
}
