/*
 * Converts between sectioned text and lists of records, and edits those lists in the map the class
 * inherits. Parse finds the section lines itself and hands each raw body to QVPropertyVector,
 * while ParseLines takes the text line by line and adds to what the document already holds.
 * Lookups go through find or count, so asking for an unknown section never creates it; the setters
 * go through operator[], which does. GroupBy builds a whole new map and swaps it in.
 */
#include "foundation/QVIniPlus.h"

#include <cstddef>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "foundation/QVBuffer.h"
#include "foundation/QVProperty.h"
#include "foundation/QVPropertyVector.h"
#include "foundation/QVString.h"

namespace {

bool IsLineBlank(char c) { return c == ' ' || c == '\t'; }

// Whether text[begin, end) is a section line; name receives the bytes between the "[" and
// the closing "]".
bool ReadSectionLine(const std::string& text, std::size_t begin, std::size_t end, std::string& name) {
    std::size_t open = begin;
    while (open < end && IsLineBlank(text[open])) ++open;
    // Testing open == end first keeps a blank or empty line from reading the byte after its end.
    if (open == end || text[open] != '[') return false;
    // The scan back stops at the "[" at the latest, so a lone "[" fails the next test and the
    // length below cannot go negative. For "[a]] " the name is "a]", because only the last bracket
    // closes it.
    std::size_t close = end;
    while (close > open && (IsLineBlank(text[close - 1]) || text[close - 1] == '\r')) --close;
    if (text[close - 1] != ']') return false;
    name.assign(text, open + 1, close - 1 - (open + 1));
    return true;
}

// Stricter than ReadSectionLine: a blank before "[" or after "]" makes the line an entry. The size
// test protects front() and back() from an empty string and the size() - 2 in ParseLines from
// wrapping; "[]" passes with an empty name.
bool IsIniSectionLine(const std::string& line) {
    return line.size() >= 2 && line.front() == '[' && line.back() == ']';
}

}  // namespace

void QVIniPlus::Parse(const std::string& text) {
    clear();
    const std::size_t size = text.size();
    bool inSection = false;
    std::string name;
    std::size_t bodyStart = 0;
    // Reads name and bodyStart by reference, so it has to run before the loop moves them on to the
    // next section.
    const auto store = [&](std::size_t bodyEnd) {
        (*this)[name] = QVPropertyVector(text.substr(bodyStart, bodyEnd - bodyStart), m_itemSeparator,
                                         m_lineSeparator);
    };

    std::string lineName;
    std::size_t lineStart = 0;
    while (lineStart < size) {
        const void* lf = std::memchr(text.data() + lineStart, '\n', size - lineStart);
        const std::size_t lineEnd = lf ? static_cast<const char*>(lf) - text.data() : size;
        if (ReadSectionLine(text, lineStart, lineEnd, lineName)) {
            if (inSection) {
                // The body ends before the LF that ends its last line, and before a CR there.
                std::size_t bodyEnd = lineStart;
                // Example: in "[a]\r\nx=1\r\n[b]" the body starts at 5 and "[b]" at 10; stepping
                // over LF and CR gives an end of 8, so the body is "x=1". The comparisons with
                // bodyStart keep an empty body from ending before it starts.
                if (bodyEnd > bodyStart) {
                    --bodyEnd;
                    if (bodyEnd > bodyStart && text[bodyEnd - 1] == '\r') --bodyEnd;
                }
                store(bodyEnd);
            }
            inSection = true;
            name.swap(lineName);
            // Without a final LF the start is held at size, since substr throws for a position
            // past the end; the body is then empty.
            bodyStart = lineEnd < size ? lineEnd + 1 : size;
        }
        lineStart = lineEnd + 1;
    }
    // The last body runs to the end of the text, its closing line break included. Text without a
    // section line leaves the document empty.
    if (inSection) store(size);
}

QVString QVIniPlus::ToString() const {
    QVBuffer out(QVBuffer::kInitialSize, QVBuffer::kGrowSize);
    for (const auto& section : *this) {
        out.AppendByte('[');
        out.AppendText(section.first);
        out.AppendByte(']');
        out.AppendText(m_lineSeparator);
        section.second.AppendTo(out, m_itemSeparator, m_lineSeparator, true);
    }
    return out.ToString();
}

void QVIniPlus::ParseLines(const std::string& text) {
    QVString name;
    QVPropertyVector current;
    for (QVString& line : ::Split(text, m_lineSeparator, false)) {
        // Both markers begin with "<+"; most lines hold neither and skip the replacing.
        if (line.find("<+") != std::string::npos) {
            line = ReplaceAll(ReplaceAll(line, m_crlfMarker, "\r\n"), m_lfMarker, "\n");
        }
        if (line.empty() || line.front() == ';' || line.front() == '#') continue;
        if (IsIniSectionLine(line)) {
            // With no name yet, the records stay in current and pass to the next named section.
            // The same happens after "[]", and if no named section follows they are dropped.
            if (!name.empty()) {
                (*this)[name] = std::move(current);
                // A moved-from vector has no guaranteed content, so it is emptied before it
                // collects the next section.
                current.clear();
            }
            name = line.substr(1, line.size() - 2);
            continue;
        }
        // The record is added before the line is read, so a line without a usable item still takes
        // a position as an empty record.
        current.emplace_back();
        current.back().ParseWithSeparator(line, m_itemSeparator);
    }
    // A final section line with no records after it stores nothing, so a section of that name
    // already in the document keeps its records.
    if (!name.empty() && !current.empty()) (*this)[name] = std::move(current);
}

void QVIniPlus::SetValue(const std::string& section, const std::string& key, const std::string& value,
                         unsigned index) {
    QVPropertyVector& records = (*this)[section];
    if (index < records.size()) {
        records[index].Set(key, value);
        return;
    }
    // The record lands at the end whatever index was asked for: index 5 on a section of two
    // records creates record 2.
    records.emplace_back();
    records.back().Set(key, value);
}

QVString QVIniPlus::GetValue(const std::string& section, const std::string& key, int index) const {
    const auto it = find(section);
    if (it == end() || index < 0 || static_cast<std::size_t>(index) >= it->second.size()) return QVString();
    return it->second[static_cast<std::size_t>(index)].Get(key);
}

bool QVIniPlus::GetRecord(QVProperty& out, const std::string& section, unsigned index) const {
    const auto it = find(section);
    if (it == end() || index >= it->second.size()) return false;
    out = it->second[index];
    return true;
}

QVProperty QVIniPlus::GetRecord(const std::string& section, unsigned index) const {
    QVProperty record;
    // The result can be ignored because a failed lookup leaves record as it was built, empty.
    GetRecord(record, section, index);
    return record;
}

bool QVIniPlus::GetSection(QVPropertyVector& out, const std::string& section) const {
    const auto it = find(section);
    if (it == end()) return false;
    out = it->second;
    return true;
}

QVPropertyVector QVIniPlus::GetSectionRecords(const std::string& section) const {
    const auto it = find(section);
    return it == end() ? QVPropertyVector() : it->second;
}

bool QVIniPlus::HasSection(const std::string& section) const { return count(section) != 0; }

int QVIniPlus::GetRecordCount(const std::string& section) const {
    const auto it = find(section);
    // An existing section without records gives 0, which callers can tell from the -1 of an absent
    // one.
    return it == end() ? -1 : static_cast<int>(it->second.size());
}

std::vector<QVString> QVIniPlus::GetSectionNames() const {
    std::vector<QVString> names;
    names.reserve(size());
    for (const auto& section : *this) names.push_back(section.first);
    return names;
}

std::vector<QVString> QVIniPlus::GetSectionKeys(const std::string& section) const {
    std::vector<QVString> keys;
    const auto it = find(section);
    if (it == end() || it->second.empty()) return keys;
    // Keys that occur only in later records do not show up here.
    for (const auto& entry : it->second.front()) keys.push_back(entry.first);
    return keys;
}

void QVIniPlus::SetRecord(const std::string& section, const QVProperty& record, unsigned index) {
    QVPropertyVector& records = (*this)[section];
    if (index < records.size()) {
        records[index] = record;
    } else {
        records.push_back(record);
    }
}

void QVIniPlus::SetSection(const std::string& section, const QVPropertyVector& records) {
    (*this)[section] = records;
}

void QVIniPlus::AddRecords(const std::string& section, const QVPropertyVector& records) {
    // Append copes with a section appended to itself.
    (*this)[section].Append(records);
}

void QVIniPlus::AppendAll(const QVIniPlus& other) {
    // Appending a document to itself adds no section, so the walk over other stays valid.
    for (const auto& section : other) AddRecords(section.first, section.second);
}

void QVIniPlus::GroupBy(const QVPropertyVector& records, const std::string& key) {
    // Built aside, since records may be one of this document's own sections.
    MapType grouped;
    for (const QVProperty& record : records) {
        const auto it = record.find(key);
        // Records whose key values are a, b, a give section "a" with two records and "b" with one.
        // A record holding the key with an empty value goes to the section with the empty name.
        if (it != record.end()) grouped[it->second].push_back(record);
    }
    // The old sections now live in grouped until the function returns, so records stays valid
    // through the swap even when it belongs to this document.
    swap(grouped);
}
