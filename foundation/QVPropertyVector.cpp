/*
 * Turns list texts into QVProperty records and back, and searches, filters, sorts and edits the
 * list by the keys of its records. Both parsers cut a text into lines, let QVProperty read each
 * one, and swap the finished list in at the end, so old content is replaced and not extended.
 * Writing runs the other way: the list's AppendTo calls each record's AppendTo on one shared
 * QVBuffer. Searches read values through ValueOf, to which an absent key and an empty value look
 * the same, whereas RemoveWhere and the pattern functions need the key to be present. The vector
 * form of SortByKeys does the sorting for its other forms and relies on RemoveMissingKeys.
 */
#include "foundation/QVPropertyVector.h"

#include <string>
#include <vector>

#include "foundation/QVBuffer.h"
#include "foundation/QVProperty.h"
#include "foundation/QVString.h"

namespace {

// Every occurrence of separator cuts, empty pieces dropped; an empty separator cuts nothing.
std::vector<QVString> SplitAtEvery(const std::string& text, const std::string& separator) {
    // With separator "|" the text "a||b|" gives "a" and "b": the second "|" is found right at
    // start, so cut equals start and nothing is added.
    std::vector<QVString> pieces;
    if (separator.empty()) {
        if (!text.empty()) pieces.emplace_back(text);
        return pieces;
    }
    std::size_t start = 0;
    while (start <= text.size()) {
        std::size_t cut = text.find(separator, start);
        if (cut == std::string::npos) cut = text.size();
        if (cut > start) pieces.emplace_back(text.substr(start, cut - start));
        // After the last piece cut is text.size(), so adding the non-empty separator's length
        // moves start past the end and stops the loop.
        start = cut + separator.size();
    }
    return pieces;
}

// One line of the fast form, [start, end) of text.
void ReadFastLine(const std::string& text, std::size_t start, std::size_t end, QVPropertyVector& out) {
    // A key and its "=" take at least two bytes, so a shorter line cannot hold an item. The
    // subtraction is unsigned and needs end >= start, which ParseFast ensures by dropping a CR
    // only when end > start.
    if (end - start < 2) return;
    const std::size_t first = text.find_first_not_of(" \t", start);
    // The search for the first byte is not bounded by end: on a line of blanks it runs into the
    // next line or gives npos. Testing first < end keeps a "#" of the next line from hiding this
    // one.
    if (first < end && (text[first] == '#' || text[first] == ';')) return;
    out.emplace_back();
    out.back().Parse(text.substr(start, end - start));
}

}  // namespace

QVPropertyVector::QVPropertyVector(const std::string& text, const std::string& itemSeparator,
                                   const std::string& lineSeparator) {
    // The two readers differ in more than speed: ParseFast also takes ";" lines as comments and
    // gives no record for an empty line, while ParseGeneral in line mode adds an empty record for
    // it.
    if (itemSeparator == " ;" && lineSeparator == "\r\n") {
        ParseFast(text);
    } else {
        ParseGeneral(text, itemSeparator, lineSeparator, true);
    }
}

// For "A=1\r\nB=2" the LF is at 4 and the CR before it moves end to 3, so the first line is "A=1"
// and the next starts at 5. A lone LF ends a line as well; a CR at the very end of the text, with
// no LF behind it, stays in the line.
int QVPropertyVector::ParseFast(const std::string& text) {
    QVPropertyVector result;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t lf = text.find('\n', start);
        std::size_t end = lf == std::string::npos ? text.size() : lf;
        if (lf != std::string::npos && end > start && text[end - 1] == '\r') --end;
        ReadFastLine(text, start, end, result);
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    swap(result);
    return 0;
}

int QVPropertyVector::ParseGeneral(const std::string& text, const std::string& itemSeparator,
                                   const std::string& lineSeparator, bool lineMode) {
    std::vector<QVString> lines;
    if (lineMode && (lineSeparator == "\r\n" || lineSeparator == "\n")) {
        SplitLines(text, lines, false);
    } else {
        // This way of cutting drops empty pieces, so two separators in a row give no empty record
        // here; a piece made of blanks still gives one.
        lines = SplitAtEvery(text, lineSeparator);
    }
    QVPropertyVector result;
    int skipped = 0;
    for (const QVString& line : lines) {
        const std::string trimmed = Trim(line);
        if (!trimmed.empty() && trimmed[0] == '#') continue;
        // The record is added before the blank test so that a blank line keeps its place in the
        // list. It also stays, empty, when none of the line's items can be read.
        result.emplace_back();
        if (trimmed.empty()) continue;
        // -1 (an empty item separator) is no count of skipped items.
        const int count = result.back().ParseWithSeparator(trimmed, itemSeparator);
        if (count > 0) skipped += count;
    }
    swap(result);
    return skipped;
}

QVString QVPropertyVector::ToString(const std::string& itemSeparator, const std::string& lineSeparator,
                                    bool withKeys) const {
    QVBuffer out(QVBuffer::kInitialSize, QVBuffer::kGrowSize);
    AppendTo(out, itemSeparator, lineSeparator, withKeys);
    return out.ToString();
}

void QVPropertyVector::AppendTo(QVBuffer& out, const std::string& itemSeparator,
                                const std::string& lineSeparator, bool withKeys) const {
    for (const QVProperty& record : *this) {
        record.AppendTo(out, itemSeparator, false, withKeys);
        out.AppendText(lineSeparator);
    }
}

int QVPropertyVector::Append(const QVPropertyVector& other) {
    // Counted first and reserved, so that appending a list to itself stays valid.
    const std::size_t count = other.size();
    reserve(size() + count);
    for (std::size_t i = 0; i < count; ++i) push_back(other[i]);
    return static_cast<int>(count);
}

namespace {

// Returns a reference to avoid copying; the static empty text outlives the call, so the absent
// case is valid too. A reference to a found value holds only as long as that entry stays in the
// record.
const QVString& ValueOf(const QVProperty& record, const std::string& key) {
    static const QVString kEmpty;
    const auto it = record.find(key);
    return it == record.end() ? kEmpty : it->second;
}

// An empty pattern gives false here, whereas every record contains an empty pattern in the sense
// of QVProperty::Contains.
bool HoldsAnyEntryOf(const QVProperty& record, const QVProperty& pattern) {
    for (const auto& entry : pattern) {
        const auto it = record.find(entry.first);
        if (it != record.end() && it->second == entry.second) return true;
    }
    return false;
}

// Compacts in place and keeps the order: with four records and number 1 rejected, 2 moves to 1, 3
// moves to 2, and the resize to 3 cuts the leftover slot. Slots from i on have not been moved from
// yet, so pred sees intact records.
template <typename Pred>
void RemoveIf(QVPropertyVector& list, Pred pred) {
    std::size_t kept = 0;
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (pred(list[i])) continue;
        // The test prevents moving a record onto itself while nothing has been removed yet.
        if (kept != i) list[kept] = std::move(list[i]);
        ++kept;
    }
    list.resize(kept);
}

}  // namespace

// The key must be present: an empty value removes records that hold the key with empty text, but
// not those that lack it, unlike Find.
void QVPropertyVector::RemoveWhere(const std::string& key, const std::string& value) {
    RemoveIf(*this, [&](const QVProperty& r) {
        const auto it = r.find(key);
        return it != r.end() && it->second == value;
    });
}

// With an empty pattern the modes are opposites: mode 1 removes every record, mode 0 none.
void QVPropertyVector::RemoveMatching(const QVProperty& pattern, int mode) {
    if (mode == 1) {
        RemoveIf(*this, [&](const QVProperty& r) { return r.Contains(pattern); });
    } else if (mode == 0) {
        RemoveIf(*this, [&](const QVProperty& r) { return HoldsAnyEntryOf(r, pattern); });
    }
}

int QVPropertyVector::RemoveMissingKeys(const std::vector<QVString>& keys, QVPropertyVector* removed) {
    QVPropertyVector kept;
    QVPropertyVector dropped;
    for (QVProperty& record : *this) {
        (record.HasAll(keys) ? kept : dropped).push_back(std::move(record));
    }
    swap(kept);
    // Counted before the swap below, after which dropped holds the caller's old content.
    const int count = static_cast<int>(dropped.size());
    if (removed) removed->swap(dropped);
    return count;
}

void QVPropertyVector::RemoveKey(const std::string& key) {
    for (QVProperty& record : *this) record.erase(key);
}

void QVPropertyVector::RemoveKeys(const std::vector<QVString>& keys) {
    for (const QVString& key : keys) RemoveKey(key);
}

// Both sides go through ValueOf, so a key missing from one side matches a missing or empty value
// on the other.
int QVPropertyVector::FindByKeys(const std::string& keyList, const QVProperty& record) const {
    const std::vector<QVString> keys = Split(keyList, ",", false);
    if (empty() || record.empty() || keys.empty()) return -1;
    for (std::size_t i = 0; i < size(); ++i) {
        bool match = true;
        for (const QVString& key : keys) {
            if (ValueOf((*this)[i], key) != ValueOf(record, key)) {
                match = false;
                break;
            }
        }
        if (match) return static_cast<int>(i);
    }
    return -1;
}

// Both conditions must hold. An empty value also matches a missing key: key B with an empty value
// accepts a record that has no B.
int QVPropertyVector::Find(const std::string& key1, const std::string& value1, const std::string& key2,
                           const std::string& value2) const {
    for (std::size_t i = 0; i < size(); ++i) {
        if (ValueOf((*this)[i], key1) == value1 && ValueOf((*this)[i], key2) == value2) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

int QVPropertyVector::FindFrom(const std::string& key, const std::string& value, unsigned start,
                               bool exact) const {
    for (std::size_t i = start; i < size(); ++i) {
        const QVString& v = ValueOf((*this)[i], key);
        // An empty value in the non-exact case is found in any text, so the record at start
        // matches at once. A start at or past the end gives -1.
        if (exact ? v == value : v.find(value) != std::string::npos) return static_cast<int>(i);
    }
    return -1;
}

QVPropertyVector QVPropertyVector::Filter(const QVProperty& pattern, bool keepMatching) const {
    QVPropertyVector result;
    for (const QVProperty& record : *this) {
        if (record.Contains(pattern) == keepMatching) result.push_back(record);
    }
    return result;
}

// The flags must match the keys in number, since CompareByKeys cannot compare otherwise. Records
// lacking a key are set aside first for the same reason, and come back behind the sorted ones.
void QVPropertyVector::SortByKeys(const std::vector<QVString>& keys, const std::vector<int>& descending) {
    QVPropertyVector aside;
    RemoveMissingKeys(keys, &aside);
    // A selection sort: the record that belongs last of the unsorted part moves to its end.
    for (std::size_t p = size(); p-- > 1;) {
        std::size_t best = 0;
        for (std::size_t j = 0; j <= p; ++j) {
            // Only 0, "belongs behind", replaces best, so among equal records the first is the one
            // sent to the back; this makes the sort unstable.
            if ((*this)[j].CompareByKeys(keys, descending, (*this)[best]) == 0) best = j;
        }
        if (best != p) std::swap((*this)[best], (*this)[p]);
    }
    for (QVProperty& record : aside) push_back(std::move(record));
}

void QVPropertyVector::SortByKeys(const std::vector<QVString>& keys, int descending) {
    SortByKeys(keys, std::vector<int>(keys.size(), descending));
}

void QVPropertyVector::SortByKeys(const std::vector<QVString>& keys, const int* flags) {
    std::vector<int> descending;
    // Reads keys.size() ints from flags, so the array must hold at least that many.
    if (flags) descending.assign(flags, flags + keys.size());
    SortByKeys(keys, descending);
}

void QVPropertyVector::SortByKey(const std::string& key, int descending) {
    SortByKeys(std::vector<QVString>{QVString(key)}, std::vector<int>{descending});
}

int QVPropertyVector::ReplaceInValues(const std::string& from, const std::string& to) {
    for (QVProperty& record : *this) record.ReplaceInValues(from, to);
    return static_cast<int>(size());
}

int QVPropertyVector::ToProperty(QVProperty& out, const std::string& keyField,
                                 const std::string& valueField) const {
    // Built aside: out may be one of these records, which must not change.
    QVProperty result;
    // Records are taken in order, so the later one wins when two share a keyField value. Records
    // without keyField are entered under the empty key.
    for (const QVProperty& record : *this) result.Set(ValueOf(record, keyField), ValueOf(record, valueField));
    out.swap(result);
    return static_cast<int>(size());
}

void QVPropertyVector::FillFromAlternatives(const std::string& target, const std::vector<QVString>& alternatives) {
    // Trim serves only to detect a blank name; target itself is used as given, blanks included.
    if (Trim(target).empty()) return;
    for (QVProperty& record : *this) {
        if (!ValueOf(record, target).empty()) continue;
        for (const QVString& alternative : alternatives) {
            if (Trim(alternative).empty()) continue;
            const QVString& value = ValueOf(record, alternative);
            // Only a truly empty value is passed over; a value of blanks is taken.
            if (value.empty()) continue;
            record.Set(target, value);
            break;
        }
    }
}

// Groups run one after another over the whole list, so a later group can use what an earlier one
// filled: with 'A|B,C|A' a record holding just B=1 gets A=1 and then C=1.
void QVPropertyVector::FillFromAlternatives(const std::string& groups) {
    if (Trim(groups).empty()) return;
    for (const QVString& group : Split(groups, ",", false)) {
        const std::vector<QVString> keys = Split(group, "|", false);
        if (keys.empty()) continue;
        FillFromAlternatives(keys[0], std::vector<QVString>(keys.begin() + 1, keys.end()));
    }
}

bool QVPropertyVector::AllHaveValues(const std::vector<QVString>& keys) const {
    // An empty list or key list answers false, not the "true for nothing" that the loop alone
    // would give.
    if (empty() || keys.empty()) return false;
    for (const QVProperty& record : *this) {
        if (!record.HasValues(keys)) return false;
    }
    return true;
}

bool QVPropertyVector::AllHaveValues(const std::string& keys) const {
    return AllHaveValues(Split(keys, ",", false));
}

bool QVPropertyVector::Swap(unsigned a, unsigned b) {
    if (a == b || a >= size() || b >= size()) return false;
    std::swap((*this)[a], (*this)[b]);
    return true;
}

QVString QVPropertyVector::ToStringWithHeader(const QVProperty& header, const std::string& itemSeparator,
                                              const std::string& lineSeparator) const {
    QVBuffer out(QVBuffer::kInitialSize, QVBuffer::kGrowSize);
    // An empty header writes no "#" line, so the reader then starts directly with the records.
    if (!header.empty()) {
        out.AppendByte('#');
        header.AppendTo(out, itemSeparator, false, true);
        out.AppendText(lineSeparator);
    }
    AppendTo(out, itemSeparator, lineSeparator, true);
    return out.ToString();
}

void ParseRecordsWithHeader(const std::string& text, QVPropertyVector& records, QVProperty& header,
                            const std::string& itemSeparator, const std::string& lineSeparator) {
    QVPropertyVector readRecords;
    QVProperty readHeader;
    std::string body;
    // The "#" must be the very first byte. With a blank before it, ParseGeneral trims the line and
    // skips it as a comment, and the header stays empty.
    if (!text.empty() && text[0] == '#') {
        const std::size_t cut = lineSeparator.empty() ? std::string::npos : text.find(lineSeparator, 1);
        if (cut != std::string::npos) {
            // For "#A=1\r\nB=2" cut is 4, so the header text is the 3 bytes "A=1" and the body
            // starts at 6. The header ends at the exact separator, even where the records may also
            // be cut at a lone LF.
            readHeader.ParseWithSeparator(text.substr(1, cut - 1), itemSeparator);
            body = text.substr(cut + lineSeparator.size());
        }
    } else {
        body = text;
    }
    readRecords.ParseGeneral(body, itemSeparator, lineSeparator, true);
    // Both results are swapped in even when nothing was read, so old content of records and header
    // does not survive.
    records.swap(readRecords);
    header.swap(readHeader);
}

int CountInvalidItemsInList(const std::string& text, const std::string& itemSeparator,
                            const std::string& lineSeparator) {
    if (text.empty() || itemSeparator.empty() || lineSeparator.empty()) return -1;
    int invalid = 0;
    for (const QVString& line : Split(text, lineSeparator, false)) {
        const std::string trimmed = Trim(line);
        // Skips the lines that ParseGeneral reads no items from. It also keeps empty text away
        // from CountInvalidItems, whose -1 would falsify the sum.
        if (trimmed.empty() || trimmed[0] == '#') continue;
        invalid += CountInvalidItems(trimmed, itemSeparator);
    }
    return invalid;
}
