// Readers of the record text forms on arbitrary bytes: no crash, the skipped counts agree, and
// what a reader produced survives being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/QVProperty.h"

namespace {

const char* const kSeparators[] = {" ;", "\r\n", "\n", ";", ",", "=", " ", "<+Nx7Ytsc/>"};
constexpr std::size_t kSeparatorCount = sizeof kSeparators / sizeof kSeparators[0];

void Check(bool ok) {
    if (!ok) std::abort();
}

// Records read by either reader carry no blanks at the ends of keys and values, no "=" in a
// key and no " ;" anywhere, so the standard form gives them back unchanged.
void CheckStandardRoundTrip(const QVProperty& record) {
    Check(QVProperty(record.ToString(" ;", false, true)) == record);
}

// The file form puts keys as they are on lines, so only keys without LF survive it.
void CheckLineRoundTrip(const QVProperty& record) {
    for (const auto& entry : record) {
        if (entry.first.find('\n') != std::string::npos) return;
    }
    QVProperty back;
    back.ParseWithSeparator(record.ToString("\r\n", false, true), "\r\n");
    Check(back == record);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string separator = kSeparators[data[0] % kSeparatorCount];
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    QVProperty standard;
    standard.Parse(text);
    CheckStandardRoundTrip(standard);
    CheckLineRoundTrip(standard);

    QVProperty separated;
    separated.Set("OLD", "x");
    const int skipped = separated.ParseWithSeparator(text, separator);
    Check(skipped == CountInvalidItems(text, separator));
    if (skipped < 0) {
        Check(separated.size() == 1 && separated.Get("OLD") == "x");
    } else if (separator == " ;") {
        CheckStandardRoundTrip(separated);
    }

    // Writers never fail on what they hold, whatever the separator.
    separated.ToString(separator, true, false);
    return 0;
}
