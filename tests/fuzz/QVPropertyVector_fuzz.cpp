// Readers of the record-list text forms on arbitrary bytes: no crash, the general reader's
// skipped count agrees with CountInvalidItemsInList, and what the fast reader produced
// survives being written and read again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"

namespace {

const char* const kItemSeparators[] = {" ;", ";", ",", "|", ""};
const char* const kLineSeparators[] = {"\r\n", "\n", "|", "#", ""};
constexpr std::size_t kItemCount = sizeof kItemSeparators / sizeof kItemSeparators[0];
constexpr std::size_t kLineCount = sizeof kLineSeparators / sizeof kLineSeparators[0];

void Check(bool ok) {
    if (!ok) std::abort();
}

// A record the fast form can carry: not empty, no LF in a key (values are escaped), and a
// first key that does not make its line look like a comment.
bool FitsOnFastLine(const QVProperty& record) {
    if (record.empty()) return false;
    for (const auto& entry : record) {
        if (entry.first.find('\n') != std::string::npos) return false;
    }
    const std::string& first = record.begin()->first;
    const std::size_t lead = first.find_first_not_of('\t');
    return lead == std::string::npos || (first[lead] != '#' && first[lead] != ';');
}

void CheckFastRoundTrip(const QVPropertyVector& list) {
    QVPropertyVector writable;
    for (const QVProperty& record : list) {
        if (FitsOnFastLine(record)) writable.push_back(record);
    }
    QVPropertyVector back;
    back.ParseFast(writable.ToString(" ;", "\r\n", true));
    Check(back == writable);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::string itemSeparator = kItemSeparators[data[0] % kItemCount];
    const std::string lineSeparator = kLineSeparators[(data[0] / kItemCount) % kLineCount];
    const bool lineMode = (data[0] & 0x80) == 0;
    const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

    QVPropertyVector fast;
    Check(fast.ParseFast(text) == 0);
    CheckFastRoundTrip(fast);

    QVPropertyVector general;
    const int skipped = general.ParseGeneral(text, itemSeparator, lineSeparator, lineMode);
    Check(skipped >= 0);
    // Both cut lines alike except for a text shorter than the line separator.
    if (lineMode && !itemSeparator.empty() && !lineSeparator.empty() && text.size() >= lineSeparator.size()) {
        Check(skipped == CountInvalidItemsInList(text, itemSeparator, lineSeparator));
    }

    QVPropertyVector records;
    QVProperty header;
    ParseRecordsWithHeader(text, records, header, itemSeparator, lineSeparator);
    records.ToStringWithHeader(header, itemSeparator, lineSeparator);
    return 0;
}
